// Heap use seen by the benchmarks: every allocation of the benchmark program goes through
// the counting operator new of PeakHeap.cpp.
#pragma once

#include <cstddef>

namespace sarvenna::bench {

// Bytes allocated and not yet freed.
std::size_t LiveHeapBytes();
// The most bytes live at once since the last ResetPeakHeap.
std::size_t PeakHeapBytes();
void ResetPeakHeap();
// The resident set of the process (bytes), as the system reports it.
std::size_t ResidentBytes();

}  // namespace sarvenna::bench
