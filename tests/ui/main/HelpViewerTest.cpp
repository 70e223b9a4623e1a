/*
 * Checks the help file and the help viewer together. The help file must hold a named anchor for
 * every context number the screens open, and every link inside the file must point at an anchor
 * that exists. The viewer must open scrolled to the anchor of the context asked for, and stay
 * hidden when the file cannot be read.
 */
#include "ui/main/HelpViewer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextBrowser>

namespace sarvenna {
namespace {

const QString kHelpPath = QStringLiteral(SARVENNA_HELP_PATH);

// Every help context the screens open: the contents, the main window, the screens and
// dialogs, the model editor's kinds and the plot kinds.
const int kContexts[] = {0,    1000, 4500, 5000, 5010, 5100, 5110, 5120, 5130, 5140,
                         5150, 5200, 5210, 5220, 5300, 5400, 5500, 5600, 5650, 6000,
                         8100, 8200, 8225, 8250, 8255, 8260, 8270, 8300};

TEST(HelpViewerTest, HelpFileHasAnAnchorForEveryContext) {
  QFile file(kHelpPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kHelpPath.toStdString();
  const QString text = QString::fromUtf8(file.readAll());
  QSet<QString> anchors;
  const QRegularExpression anchor(QStringLiteral("name=\"([^\"]+)\""));
  // Collects the value of every name="..." attribute. The capture group leaves out the quotes, so
  // each anchor compares directly with QString::number of a context.
  for (auto match = anchor.globalMatch(text); match.hasNext();) anchors << match.next().captured(1);
  for (int context : kContexts)
    EXPECT_TRUE(anchors.contains(QString::number(context))) << "context " << context;
  // Links inside the file lead somewhere.
  const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
  for (auto match = link.globalMatch(text); match.hasNext();) {
    const QString target = match.next().captured(1);
    EXPECT_TRUE(anchors.contains(target)) << "link to #" << target.toStdString();
  }
}

TEST(HelpViewerTest, OpensAtTheContextsAnchor) {
  TfmHelp viewer;
  viewer.resize(600, 400);
  ASSERT_TRUE(viewer.ShowContext(kHelpPath, 8300));
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.Context(), 8300);
  // The viewer is 600 by 400, so the anchor of context 8300 must lie below the first page and the
  // scroll bar value must be above zero.
  const int deep = viewer.Browser()->verticalScrollBar()->value();
  EXPECT_GT(deep, 0) << "the last topic lies below the first page";

  ASSERT_TRUE(viewer.ShowContext(kHelpPath, 0));
  // Reopening at context 0 must scroll back near the top. One tenth of the deep position allows
  // for a small offset without accepting a position in the middle of the file.
  EXPECT_LT(viewer.Browser()->verticalScrollBar()->value(), deep / 10)
      << "the contents open at the top";
  EXPECT_TRUE(viewer.Browser()->toPlainText().contains("The main window"));
}

TEST(HelpViewerTest, MissingFileLeavesTheViewerHidden) {
  TfmHelp viewer;
  // A path that cannot exist makes ShowContext return false, and the viewer is never shown.
  EXPECT_FALSE(viewer.ShowContext(QStringLiteral("/nonexistent/Korvane.hlp"), 0));
  EXPECT_FALSE(viewer.isVisible());
}

}  // namespace
}  // namespace sarvenna
