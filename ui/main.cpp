// sarvenna: the desktop program. Reads the start-up settings, shows core notices in message
// boxes and opens the main window on the model file named on the command line, if any.
#include <QApplication>
#include <QStringList>

#include "assessment/OrvelCommon.h"
#include "ui/main/MainWindow.h"
#include "ui/widgets/CoreServices.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sarvenna"));
  QApplication::setOrganizationName(QStringLiteral("Korvane"));
  QApplication::setApplicationVersion(QStringLiteral(SARVENNA_VERSION));

  sarvenna::ReadStartupSettings(sarvenna::TQtSettingsReader());

  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  // Notices while the window is built (a command-line file that cannot be read) have no
  // window to appear over yet.
  sarvenna::InstallMessageBoxSink(nullptr);
  sarvenna::TfmMain window(arguments);
  sarvenna::InstallMessageBoxSink(&window);
  window.show();
  const int status = QApplication::exec();
  sarvenna::SetMessageSink({});
  return status;
}
