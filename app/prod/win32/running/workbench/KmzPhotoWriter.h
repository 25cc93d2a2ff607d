#pragma once
// The photo writer of the KML view: it writes the pictures the view's document refers to while the
// viewer already shows it. It works on its own copy of what it needs, so the photo list may change and
// the image cache of the photos stays untouched meanwhile.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KmzPhotoJob_S {
  std::u16string folder;  // the view's "photo" folder
  int size = 0;           // the longer side at most, in pixels
  std::vector<std::pair<std::int32_t, std::u16string>> photos;  // (file record id, picture path), in time order
};

// Writes folder/p<id>.jpg of every photo, scaled so that its longer side is at most `size` (a smaller
// picture keeps its size), as JPEG of quality 100 with the camera's tags; the picture is taken as
// stored, never turned.
void RunKmzPhotoJob(const KmzPhotoJob_S& job);
// One such copy (size 0: the file as it is); false when the picture cannot be read or the copy cannot
// be written whole. The packing and the page pictures write theirs through it too.
bool WriteScaledJpeg(const std::u16string& source, const std::u16string& target, int size);
