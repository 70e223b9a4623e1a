/*
 * Supplies the desktop versions of the core's platform hooks: a settings reader over QSettings,
 * the default installation folder, a message sink that shows information boxes, and a progress
 * callback that lets the event loop run.
 */
#include "ui/widgets/CoreServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

#include "ui/main/HelpViewer.h"

namespace sarvenna {

TQtSettingsReader::TQtSettingsReader()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Korvane"))) {}

TQtSettingsReader::TQtSettingsReader(std::unique_ptr<QSettings> settings)
    : settings_(std::move(settings)) {}

TQtSettingsReader::~TQtSettingsReader() = default;

std::optional<std::string> TQtSettingsReader::ReadString(const std::string& section,
                                                         const std::string& name) const {
  const QString key = ToQt(section) + '/' + ToQt(name);
  // A stored value always wins; only the installation directory has a fallback, so any other
  // missing key gives nullopt.
  if (settings_->contains(key)) return ToStd(settings_->value(key).toString());
  if (section == kInstallSection && name == kDirectoryValue)
    return ToStd(DefaultInstallationDirectory());
  return std::nullopt;
}

QString DefaultInstallationDirectory() {
  const QString programDirectory = QCoreApplication::applicationDirPath();
  const QString shared = QDir::cleanPath(programDirectory + "/../share/sarvenna");
  // The help file decides the layout; without it the program's own folder is used, even if the
  // help is not there either.
  if (QFileInfo::exists(shared + '/' + HelpFileName)) return shared + '/';
  return programDirectory + '/';
}

TMessageSink InstallMessageBoxSink(QWidget* parent) {
  // QPointer turns null once parent is destroyed, so a later message gets a box with no parent
  // instead of a deleted widget.
  QPointer<QWidget> owner(parent);
  return SetMessageSink([owner](const std::string& message) {
    QMessageBox::information(owner.data(), QCoreApplication::applicationName(), ToQt(message));
  });
}

TProgressCallback ProcessEventsProgress() {
  return [] { QCoreApplication::processEvents(); };
}

}  // namespace sarvenna
