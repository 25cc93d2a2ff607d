#pragma once
// A picture decoded by Qt's readers only when it decodes whole. Those readers hand back what they could
// decode of a cut or damaged file, some with a warning and some without a word, and fill in the rest.
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <string>

// The picture of the file, or a null image with the reason in `why` (a phrase after "it"): not
// readable, more than `maxPixels` pixels, or not whole.
QImage DecodeWholeImage(const std::filesystem::path& file, std::int64_t maxPixels, std::u16string& why);
