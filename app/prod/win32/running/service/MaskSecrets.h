#pragma once
// Everything the program logs of a service exchange (an answer, a URL) passes through MaskSecrets
// first. The values of the members and query keys "signature", "token", "pwd", "password",
// "FBAccToken" and "access_token" become "***": at any depth of a JSON text, and also in a text that
// does not parse (a cut answer, an HTML error page), since the scan looks for `"key" : value` and
// `key=value` wherever they stand.
#include <string>
#include <string_view>

std::u16string MaskSecrets(std::u16string_view text);
std::string MaskSecrets(std::string_view utf8);
