/*
 * Runs the work on a new QThread while a local QEventLoop keeps the calling thread handling
 * events, and a 50 ms timer emits the step count that the progress callback raises on the worker.
 */
#include "ui/probability/BackgroundTask.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <exception>

namespace sarvenna {

TBackgroundTask::TBackgroundTask(QObject* parent) : QObject(parent) {}

TBackgroundTask::TOutcome TBackgroundTask::Run(
    const std::function<void(const TProgressCallback&)>& work) {
  steps_ = 0;
  message_.clear();
  TOutcome outcome = TOutcome::Done;
  std::string failure;
  const TProgressCallback progress = [this] {
    ++steps_;
    if (cancel_) throw TTaskCancelled{};
  };
  // The worker writes outcome and failure through references; Run reads them only after wait, once
  // the thread is done.
  QThread* thread = QThread::create([&] {
    if (cancel_) {
      outcome = TOutcome::Skipped;
      return;
    }
    try {
      work(progress);
    } catch (const TTaskCancelled&) {
      outcome = TOutcome::Cancelled;
    } catch (const std::exception& error) {
      outcome = TOutcome::Failed;
      failure = error.what();
    } catch (...) {
      outcome = TOutcome::Failed;
      failure = "Unknown failure";
    }
  });
  QEventLoop loop;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, this, [this] { emit Progressed(steps_); });
  connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
  ticker.start(50);
  thread->start();
  // The loop ends when the thread has finished; it may have finished before the loop runs.
  if (!thread->isFinished()) loop.exec();
  thread->wait();
  delete thread;
  ticker.stop();
  emit Progressed(steps_);
  // Reset after each run, so a Cancel that came after the work ended does not reach the next one.
  cancel_ = false;
  message_ = QString::fromStdString(failure);
  return outcome;
}

}  // namespace sarvenna
