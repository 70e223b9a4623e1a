/*
 * Shows a read-only, copyable text report of the document and saves it to a file. SummaryText
 * collects the report lines, ShowSummary puts them into the memo, and saving writes whatever text
 * the memo holds at that moment.
 */
#include "ui/analysis/SummaryWindow.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"

namespace sarvenna {

// The lines run as basic information, then the settings and results reports when there is a
// current scenario. A blank line and the tab-separated level table follow only when that scenario
// has results. Every line, the last included, ends with '\n'.
QString SummaryText(const TOrvelCatchEffort& document) {
  std::vector<std::string> lines;
  document.BasicInformation(lines);
  if (const TScenario* scenario = document.CurrentScenarioRecord()) {
    scenario->SettingsReport(lines, document.GearNames(), document.SpeciesNames());
    scenario->ResultsReport(lines);
    if (scenario->HasResults()) {
      lines.emplace_back();
      scenario->LevelTable(lines, '\t');
    }
  }
  QString text;
  for (const std::string& line : lines) text += QString::fromStdString(line) + '\n';
  return text;
}

TfmMemo::TfmMemo(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Summary Results"));
  auto* layout = new QVBoxLayout(this);
  memo_ = new QPlainTextEdit(this);
  memo_->setReadOnly(true);
  // No wrapping and a monospace font keep the table columns aligned. The scroll bars are always
  // shown because lines can be wider than the window.
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setFont(QFont(QStringLiteral("monospace")));
  layout->addWidget(memo_);

  // The actions are added to the dialog, so the shortcuts work, and also to the memo's context
  // menu.
  auto* selectAll = new QAction(tr("Select &All"), this);
  selectAll->setShortcut(QKeySequence::SelectAll);
  connect(selectAll, &QAction::triggered, memo_, &QPlainTextEdit::selectAll);
  auto* copy = new QAction(tr("&Copy"), this);
  copy->setShortcut(QKeySequence::Copy);
  connect(copy, &QAction::triggered, memo_, &QPlainTextEdit::copy);
  addAction(selectAll);
  addAction(copy);
  memo_->setContextMenuPolicy(Qt::ActionsContextMenu);
  memo_->addActions({selectAll, copy});

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save = buttons->addButton(tr("Save report..."), QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  connect(save, &QPushButton::clicked, this, &TfmMemo::AskAndSaveReport);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(760, 600);
}

void TfmMemo::ShowSummary(const TOrvelCatchEffort& document) {
  memo_->setPlainText(SummaryText(document));
}

QString TfmMemo::Text() const { return memo_->toPlainText(); }

bool TfmMemo::SaveReport(const QString& path) {
  // QSaveFile replaces the target only on commit, so a failed open, short write or failed commit
  // leaves any existing file untouched. All three failures give the same warning and return false.
  // The text is written as UTF-8.
  QSaveFile file(path);
  const QByteArray bytes = Text().toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    QMessageBox::warning(this, windowTitle(), tr("The report could not be written to %1").arg(path));
    return false;
  }
  return true;
}

void TfmMemo::AskAndSaveReport() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Save report"), QString(),
                                                    tr("Text files (*.txt);;All files (*)"));
  // An empty path means the file dialog was cancelled, and nothing is written.
  if (!path.isEmpty()) SaveReport(path);
}

}  // namespace sarvenna
