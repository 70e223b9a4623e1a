// sarvenna-screenshot: starts the main window as the program does (optionally on a model
// file), lets it lay itself out and saves a picture of it, for checking the layout on a
// virtual display (xvfb-run) or the offscreen platform.
//   sarvenna-screenshot picture.png [model.pfa]
#include <QApplication>
#include <QTimer>
#include <iostream>

#include "assessment/OrvelCommon.h"
#include "numerics/Messages.h"
#include "ui/main/MainWindow.h"
#include "ui/widgets/CoreServices.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sarvenna"));
  QApplication::setOrganizationName(QStringLiteral("Korvane"));
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  if (arguments.isEmpty()) {
    std::cerr << "Usage: sarvenna-screenshot picture.png [model.pfa]\n";
    return 2;
  }
  const QString picture = arguments.takeFirst();
  sarvenna::ReadStartupSettings(sarvenna::TQtSettingsReader());
  sarvenna::SetMessageSink([](const std::string& message) { std::cerr << message << '\n'; });
  sarvenna::TfmMain window(arguments);
  window.show();
  int status = 0;
  QTimer::singleShot(500, &window, [&] {
    if (!window.grab().save(picture)) status = 1;
    // Quitting closes the window, which would ask whether to save.
    window.SetQuestionHandler([](const QString&) { return false; });
    QApplication::quit();
  });
  QApplication::exec();
  return status;
}
