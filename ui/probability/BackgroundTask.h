#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

#include "numerics/MathFunctions.h"

namespace sarvenna {

// Thrown from a long computation's progress callback when the user asked to stop.
struct TTaskCancelled {};

// Runs one long core computation on a worker thread while the caller's event loop keeps
// the window responsive. The computation receives a progress callback: each call counts one
// step and, once Cancel was asked for, throws TTaskCancelled so that the computation stops
// at its next progress point. Run returns when the computation has ended.
class TBackgroundTask : public QObject {
  Q_OBJECT

 public:
  // Skipped: Cancel came before the work began, which therefore changed nothing.
  enum class TOutcome { Done, Cancelled, Failed, Skipped };

  explicit TBackgroundTask(QObject* parent = nullptr);

  // Runs work and waits for it, processing events meanwhile. A failure's message is kept
  // (Message); the outcome tells how the work ended.
  TOutcome Run(const std::function<void(const TProgressCallback&)>& work);
  // Asks the running computation to stop at its next progress point. Called before Run,
  // the next run stops at its first progress point.
  void Cancel() { cancel_ = true; }
  const QString& Message() const { return message_; }

 signals:
  // Steps counted so far, sent from the user-interface thread while the work runs.
  void Progressed(int steps);

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<int> steps_{0};
  QString message_;
};

}  // namespace sarvenna
