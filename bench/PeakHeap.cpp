/*
 * Replaces the global operator new and delete so that each heap block is counted by its usable
 * size. A running live total and the highest total seen are kept, and the query functions read
 * them. ResetPeakHeap lowers the peak to the current live figure, so the next peak covers only
 * later allocations.
 */
#include "PeakHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* Counted(std::size_t size) {
  // Zero-byte requests get one byte, so a null result can only mean failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  // The usable size is counted rather than the requested size, so Uncounted subtracts exactly what
  // was added.
  const std::size_t now = live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                          malloc_usable_size(block);
  std::size_t high = peak.load(std::memory_order_relaxed);
  // Raises the peak only while now exceeds it; a failed exchange reloads high and retries.
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
  return block;
}

void Uncounted(void* block) {
  if (block == nullptr) return;
  live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Counted(size); }
void* operator new[](std::size_t size) { return Counted(size); }
void operator delete(void* block) noexcept { Uncounted(block); }
void operator delete[](void* block) noexcept { Uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { Uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { Uncounted(block); }

namespace sarvenna::bench {

std::size_t LiveHeapBytes() { return live.load(std::memory_order_relaxed); }
std::size_t PeakHeapBytes() { return peak.load(std::memory_order_relaxed); }
void ResetPeakHeap() { peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

std::size_t ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long pages = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(file, "%lu %lu", &pages, &resident);
  std::fclose(file);
  // The second statm field is resident pages, converted to bytes; an unreadable file gives 0.
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace sarvenna::bench
