#pragma once
// Escaping of text written into XML, so that what a writer writes reads back as it was.
#include "base/utWStrBuf.h"

// Appends the text with "&", "<", ">" and both quotes as entities, and tab, line feed and carriage return
// as character references (a parser would otherwise turn them into blanks inside an attribute value).
void yqXAppendEscaped(utWStrBuf_C& out, const char16_t* text);
