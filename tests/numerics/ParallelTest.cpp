#include "numerics/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarvenna {
namespace {

// Every task runs exactly once, on a worker inside the range, whatever the number of
// workers asked for (more than tasks, none).
TEST(ParallelTest, EveryTaskRunsOnceOnSomeWorker) {
  for (int workers : {0, 1, 2, 3, 7, 64}) {
    const int tasks = 23;
    std::vector<std::atomic<int>> runs(tasks);
    std::atomic<bool> workerOutside{false};
    RunTasks(tasks, workers, [&](int worker, int task) {
      if (worker < 0 || worker >= std::max(workers, 1)) workerOutside = true;
      ++runs[static_cast<std::size_t>(task)];
    });
    EXPECT_FALSE(workerOutside) << workers;
    for (int task = 0; task < tasks; ++task) EXPECT_EQ(runs[task], 1) << workers << " " << task;
  }
  RunTasks(0, 4, [](int, int) { FAIL() << "no task expected"; });
}

// A failing task stops the handing out of further tasks and its exception reaches the
// caller after every worker has stopped.
TEST(ParallelTest, TheFirstFailureReachesTheCaller) {
  for (int workers : {1, 4}) {
    std::atomic<int> started{0};
    try {
      RunTasks(1000, workers, [&](int, int task) {
        ++started;
        if (task == 5) throw std::runtime_error("task 5 failed");
      });
      FAIL() << "expected the task's exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "task 5 failed");
    }
    EXPECT_LT(started, 1000) << workers;
  }
}

TEST(ParallelTest, ThreadCountSettingKeepsItsRange) {
  SetThreadCount(3);
  EXPECT_EQ(ThreadCount(), 3);
  SetThreadCount(0);
  EXPECT_EQ(ThreadCountSetting(), 0);
  EXPECT_GE(ThreadCount(), 1);
  for (int bad : {-1, kMostThreads + 1}) {
    try {
      SetThreadCount(bad);
      FAIL() << bad;
    } catch (const EParallel& error) {
      EXPECT_STREQ(error.what(), kThreadCountOutOfRange);
    }
  }
  EXPECT_EQ(ThreadCountSetting(), 0);
}

}  // namespace
}  // namespace sarvenna
