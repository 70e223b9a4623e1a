#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace sarvenna {

class TOrvelCatchEffort;

// Runs an analysis (or draws a new random sample) off the GUI thread. The work is done on
// a copy of the document, so the window stays usable and a cancelled or failed run leaves
// the document exactly as it was; a run that succeeds hands its document back (the
// document then holds the run's sample and results). With a seed the random generator is
// seeded first, as sarvenna-cli does, so that both give the same numbers.
class TAnalysisRun : public QObject {
  Q_OBJECT

 public:
  enum class TKind { Analysis, RedrawSample };

  explicit TAnalysisRun(QObject* parent = nullptr);
  // Cancels a run in progress and waits for it.
  ~TAnalysisRun() override;

  // Starts the work on a copy of document, which must stay alive and unedited until
  // Finished. False when a run is already going.
  bool Start(TOrvelCatchEffort& document, TKind kind, std::optional<std::uint64_t> seed = {});
  // Asks the run to stop at its next progress step; Finished then reports the cancellation.
  void Cancel();
  bool Running() const { return running_; }
  // Waits until the run is over and its Finished has been delivered (tests, tools).
  void Wait();

 signals:
  // The progress bar's position, 0 to 99, wrapping round on long runs.
  void Progress(int position);
  // succeeded is false for a failure or a cancellation; message says which.
  void Finished(bool succeeded, const QString& message);

 private:
  void Work(std::string input, TKind kind, std::optional<std::uint64_t> seed);
  void Deliver(bool succeeded, const QString& message, const std::string& output);

  TOrvelCatchEffort* document_ = nullptr;
  std::thread worker_;
  std::atomic<bool> cancelled_{false};
  bool running_ = false;
};

}  // namespace sarvenna
