/*
 * Keeps the process-wide thread setting in an atomic and runs numbered tasks on threads started
 * for each call. Workers take task numbers from a shared atomic counter. The first exception stops
 * further tasks from starting and is rethrown after every thread has joined.
 */
#include "numerics/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace sarvenna {

namespace {

std::atomic<int> threadSetting{0};

}  // namespace

void SetThreadCount(int n) {
  if (n < 0 || n > kMostThreads) throw EParallel(kThreadCountOutOfRange);
  threadSetting = n;
}

int ThreadCountSetting() {
  return threadSetting;
}

int ThreadCount() {
  const int setting = threadSetting;
  if (setting > 0) return setting;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may report 0, in which case 1 thread is used; otherwise the core count is
  // capped at kMostThreads.
  return cores > 0 ? static_cast<int>(std::min<unsigned>(cores, kMostThreads)) : 1;
}

void RunTasks(int tasks, int workers, const std::function<void(int worker, int task)>& body) {
  if (tasks <= 0) return;
  // Example: 3 tasks with 8 workers uses 3 threads, and 0 or negative workers become 1.
  workers = std::clamp(workers, 1, tasks);
  if (workers == 1) {
    for (int task = 0; task < tasks; ++task) body(0, task);
    return;
  }
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto work = [&](int worker) {
    // stop is checked only before a task is taken, so tasks already running finish.
    while (!stop) {
      const int task = next++;
      if (task >= tasks) return;
      try {
        body(worker, task);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureLock);
        // Only the first exception is kept; later ones are dropped.
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers) - 1);
  try {
    for (int worker = 1; worker < workers; ++worker) threads.emplace_back(work, worker);
  } catch (const std::system_error&) {
    // No more threads to be had: those started and the calling thread share the tasks.
  }
  // The calling thread works too, so the tasks still complete if no extra thread could be started.
  work(0);
  // Joining must come before returning or rethrowing, because work refers to this function's
  // locals.
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sarvenna
