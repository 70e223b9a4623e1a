#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace sarvenna {

// Name of the help file in the installation directory. It holds the help as HTML with one
// anchor per numeric help context, named by the number itself (<a name="5000">).
inline constexpr const char* HelpFileName = "Korvane.hlp";

// Help contexts of the main window: its own topic and the contents.
inline constexpr int kHelpContents = 0;
inline constexpr int kMainWindowHelp = 1000;

// The help file's path: the installation directory followed by HelpFileName.
QString HelpFilePath();

// The help viewer: a window with the help text, Back, Forward and Contents. Links inside
// the file move between topics.
class TfmHelp : public QWidget {
  Q_OBJECT

 public:
  explicit TfmHelp(QWidget* parent = nullptr);

  // Loads the file (again, so that an edited file shows its new text), scrolls to the
  // context's anchor, or to the top when the file has none for it, and shows the window.
  // Returns false, leaving the window hidden, when the file cannot be read.
  bool ShowContext(const QString& path, int context);
  // The same for the installed help file (HelpFilePath).
  bool ShowContext(int context) { return ShowContext(HelpFilePath(), context); }

  QTextBrowser* Browser() const { return browser_; }
  // The context last asked for.
  int Context() const { return context_; }

 private:
  QTextBrowser* browser_ = nullptr;
  int context_ = kHelpContents;
};

}  // namespace sarvenna
