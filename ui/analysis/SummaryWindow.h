#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace sarvenna {

class TOrvelCatchEffort;

// The summary text of the current scenario: the basic information, the settings and
// results reports, and the per-level table with tabs between its fields, so that it pastes
// into a spreadsheet as columns.
QString SummaryText(const TOrvelCatchEffort& document);

// The summary window: the summary text with Select All, Copy and Save report.
class TfmMemo : public QDialog {
  Q_OBJECT

 public:
  explicit TfmMemo(QWidget* parent = nullptr);

  void ShowSummary(const TOrvelCatchEffort& document);
  QString Text() const;
  // Writes the text to path (UTF-8); false, after saying why, when it cannot be written.
  bool SaveReport(const QString& path);
  QPlainTextEdit* TextArea() const { return memo_; }

 private:
  void AskAndSaveReport();
  QPlainTextEdit* memo_ = nullptr;
};

}  // namespace sarvenna
