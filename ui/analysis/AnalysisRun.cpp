/*
 * Runs an analysis or a redraw of the sample on a worker thread, working on a copy of the
 * document. Start serialises the document to bytes on the calling thread, and Work rebuilds a
 * private copy from them, runs it and serialises the result. Work then posts Deliver back to the
 * object's thread through a queued call. Deliver joins the thread, reads the bytes into the live
 * document, clears running_ and emits Finished. Cancellation is an atomic flag that the progress
 * callback checks at each step, throwing TRunCancelled out of the run.
 */
#include "ui/analysis/AnalysisRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <exception>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/Probab.h"

namespace sarvenna {

namespace {

// Thrown from the progress step to stop a run; not a std::exception, so that no guard
// inside the run mistakes it for a failed draw.
struct TRunCancelled {};

constexpr const char* kCancelled = "The run was cancelled: the earlier results are kept.";

}  // namespace

TAnalysisRun::TAnalysisRun(QObject* parent) : QObject(parent) {}

TAnalysisRun::~TAnalysisRun() {
  // Setting the flag makes the next progress step throw, so the join below does not wait out the
  // whole run.
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
}

bool TAnalysisRun::Start(TOrvelCatchEffort& document, TKind kind,
                         std::optional<std::uint64_t> seed) {
  if (running_) return false;
  // Joins a worker that has already ended but has not yet been joined before a new thread is
  // assigned.
  if (worker_.joinable()) worker_.join();
  document_ = &document;
  cancelled_ = false;
  running_ = true;
  // The document is serialised here, on the calling thread, so the worker only ever touches its
  // own copy.
  worker_ = std::thread(&TAnalysisRun::Work, this, ModelFileBytes(document), kind, seed);
  return true;
}

void TAnalysisRun::Cancel() { cancelled_ = true; }

void TAnalysisRun::Wait() {
  while (running_) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void TAnalysisRun::Work(std::string input, TKind kind, std::optional<std::uint64_t> seed) {
  bool succeeded = false;
  QString message;
  std::string output;
  try {
    TOrvelCatchEffort copy;
    ReadModelFileBytes(copy, input);
    int steps = 0;
    const TProgressCallback progress = [this, &steps] {
      if (cancelled_) throw TRunCancelled{};
      // Counts each step and wraps it to 0 to 99, the range of the progress bar.
      emit Progress(++steps % 100);
    };
    // The random generator is seeded before the run, so the same seed gives the same draws.
    if (seed) GlobalRan().SetSeed(*seed);
    if (kind == TKind::Analysis)
      copy.RunAnalysis(progress);
    else
      copy.RedrawSample(progress);
    output = ModelFileBytes(copy);
    succeeded = true;
    message = QString::fromStdString(copy.StatusMessage());
  } catch (const TRunCancelled&) {
    message = tr(kCancelled);
  } catch (const std::exception& error) {
    message = QString::fromStdString(error.what());
  }
  // A queued call, so that Deliver runs on the object's own thread and not on the worker.
  QMetaObject::invokeMethod(
      this, [this, succeeded, message, output] { Deliver(succeeded, message, output); },
      Qt::QueuedConnection);
}

void TAnalysisRun::Deliver(bool succeeded, const QString& message, const std::string& output) {
  if (worker_.joinable()) worker_.join();
  if (succeeded) {
    try {
      // A successful run can still fail here; the read error then replaces the run's own message.
      ReadModelFileBytes(*document_, output);
    } catch (const std::exception& error) {
      succeeded = false;
      running_ = false;
      emit Finished(false, QString::fromStdString(error.what()));
      return;
    }
  }
  running_ = false;
  emit Finished(succeeded, message);
}

}  // namespace sarvenna
