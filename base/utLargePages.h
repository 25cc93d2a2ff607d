#pragma once
// Advice for a large block that is filled front to back: on large pages it costs one page fault for every
// two megabytes written instead of one for every four kilobytes. Only the aligned inside of the block can
// take them; a kernel without them ignores the advice, and untouched pages still cost no memory.
#include <cstddef>

void utAskLargePages(void* base, std::size_t bytes);
