// The program keeps its text as UTF-16 strings and hands it to Qt only at the widget boundary; every
// window converts through this one helper.
#pragma once

#include <QString>
#include <string>

inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// UTF-8, the form file names and protocol fields take on Linux.
inline std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }
