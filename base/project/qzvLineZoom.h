#pragma once
// What a thread keeps of a line's zoom build for its next build.
#include <cstddef>

// A build of a line of up to this many points leaves its arrays (about 50 bytes a point) with the
// thread, so that the next build reuses memory already mapped; a longer line's arrays are given back
// when its build ends, so that one long line does not hold tens of megabytes for the thread's life.
constexpr std::size_t kqzvZoomKeptPoints = 131072;

// The bytes of the arrays the calling thread keeps for its next zoom build.
std::size_t qzvZoomScratchBytes();
