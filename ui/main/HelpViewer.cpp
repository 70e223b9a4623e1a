/*
 * Builds the help window around a QTextBrowser, with Back, Forward, Contents and Close buttons
 * above it. The Back and Forward buttons follow the browser's history signals, so they are enabled
 * only while there is somewhere to go. ShowContext reads the whole file again on every call,
 * replaces the browser's HTML, clears the history and scrolls to the anchor named by the context
 * number. Contents jumps to the anchor for context 0.
 */
#include "ui/main/HelpViewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "assessment/OrvelCommon.h"
#include "ui/widgets/CoreServices.h"

namespace sarvenna {

QString HelpFilePath() {
  // The two strings are joined with no separator between them, so the result names a file inside
  // the directory only when the directory string already ends in a separator.
  return ToQt(InstallationDirectory()) + HelpFileName;
}

TfmHelp::TfmHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(tr("Sarvenna Help"));
  browser_ = new QTextBrowser(this);
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(true);

  auto* back = new QPushButton(tr("&Back"), this);
  auto* forward = new QPushButton(tr("&Forward"), this);
  auto* contents = new QPushButton(tr("&Contents"), this);
  auto* close = new QPushButton(tr("Close"), this);
  // A new browser has no history, so both buttons start disabled. The backwardAvailable and
  // forwardAvailable connections below enable them from then on.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
  // Anchor "0" is the topic for kHelpContents, because anchors are named by their context number.
  connect(contents, &QPushButton::clicked, this, [this] { browser_->scrollToAnchor("0"); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back);
  buttons->addWidget(forward);
  buttons->addWidget(contents);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
  resize(720, 640);
}

bool TfmHelp::ShowContext(const QString& path, int context) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The context is recorded only after the file opens, so a failed call keeps the context asked
  // for before.
  context_ = context;
  // The file's extension says nothing of its content, so it is read as HTML explicitly;
  // links to "#n" then move inside the document.
  browser_->clearHistory();
  browser_->setHtml(QString::fromUtf8(file.readAll()));
  show();
  raise();
  activateWindow();
  // After setHtml the view is at the top, so an anchor missing from the file leaves it there.
  browser_->scrollToAnchor(QString::number(context));
  return true;
}

}  // namespace sarvenna
