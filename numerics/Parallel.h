#pragma once

#include <functional>

#include "numerics/Exceptions.h"

namespace sarvenna {

// A thread count outside 0..kMostThreads.
SARVENNA_EXCEPTION(EParallel);

inline constexpr int kMostThreads = 1024;
inline constexpr const char* kThreadCountOutOfRange =
    "The number of threads must be 0 (one per core) up to 1024";

// The number of threads the core's long runs use: n >= 1 threads, or 0 for one per core
// (the default). Raises EParallel outside 0..kMostThreads. One setting for the process.
void SetThreadCount(int n);
// The setting as given (0 for one per core).
int ThreadCountSetting();
// The number of threads to use: the setting, or the number of cores (at least 1).
int ThreadCount();

// Runs body(worker, task) for task = 0..tasks-1 on min(workers, tasks) threads, worker 0
// being the calling thread; tasks are handed out in increasing order as workers become
// free, so the results of a task must not depend on which worker ran it. After the first
// exception no further task starts; it is rethrown once every worker has stopped.
void RunTasks(int tasks, int workers, const std::function<void(int worker, int task)>& body);

}  // namespace sarvenna
