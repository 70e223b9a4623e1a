// sarvenna-screenshot: starts the main window as the program does (optionally on a model
// file), lets it lay itself out and saves a picture of it, for checking the layout on a
// virtual display (xvfb-run) or the offscreen platform.
//   sarvenna-screenshot picture.png [model.pfa] [--screen grid|editor]
// With --screen the picture is of that model screen of the model file's catch-and-effort
// model (CreateModelScreen) instead of the main window.
#include <QApplication>
#include <QTimer>
#include <iostream>

#include "assessment/OrvelCommon.h"
#include "numerics/Messages.h"
#include "ui/main/MainWindow.h"
#include "ui/models/ModelScreens.h"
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
  QString screenName;
  if (const int at = arguments.indexOf(QStringLiteral("--screen")); at >= 0) {
    if (at + 1 >= arguments.size()) {
      std::cerr << "--screen needs a screen name\n";
      return 2;
    }
    screenName = arguments.at(at + 1);
    arguments.remove(at, 2);
  }
  sarvenna::ReadStartupSettings(sarvenna::TQtSettingsReader());
  sarvenna::SetMessageSink([](const std::string& message) { std::cerr << message << '\n'; });
  sarvenna::TfmMain window(arguments);
  std::unique_ptr<QWidget> screen;
  if (!screenName.isEmpty()) {
    screen = sarvenna::CreateModelScreen(screenName, window.Document());
    if (!screen) {
      std::cerr << "No screen " << screenName.toStdString() << " for this model file\n";
      return 2;
    }
  }
  QWidget& shown = screen ? *screen : static_cast<QWidget&>(window);
  shown.show();
  int status = 0;
  QTimer::singleShot(500, &window, [&] {
    if (!shown.grab().save(picture)) status = 1;
    // Quitting closes the window, which would ask whether to save.
    window.SetQuestionHandler([](const QString&) { return false; });
    QApplication::quit();
  });
  QApplication::exec();
  return status;
}
