#pragma once
// The start tag of the root element of every GPX 1.1 file the program writes: version, creator, the
// published namespaces and schema locations, on one line. The service and the program's own reader
// recognise its files by the creator text, so every writer takes it from here.
#include <string>

// `<gpx version="1.1" creator="..." ...>` without a line end; creator is written as given.
std::u16string GpxRootStartTag(const std::u16string& creator);
