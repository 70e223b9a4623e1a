#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "assessment/OrvelCommon.h"
#include "numerics/MathFunctions.h"
#include "numerics/Messages.h"

class QSettings;
class QWidget;

namespace sarvenna {

// The core's platform interfaces as the desktop program supplies them.

// Start-up settings from the per-user settings store (organisation "Korvane"; the section
// and value names are the core's). When the store names no installation directory, the
// program's own data folder is given instead (DefaultInstallationDirectory), so that a
// fresh installation or a run from the build tree finds its help and template.
class TQtSettingsReader : public TSettingsReader {
 public:
  // Reads the user's store.
  TQtSettingsReader();
  // Reads the given store (tests use an .ini file); owned.
  explicit TQtSettingsReader(std::unique_ptr<QSettings> settings);
  ~TQtSettingsReader() override;

  std::optional<std::string> ReadString(const std::string& section,
                                        const std::string& name) const override;

 private:
  std::unique_ptr<QSettings> settings_;
};

// The folder holding the installed help and template: <prefix>/share/sarvenna beside an
// installed program's bin folder when it holds the help file, else the program's own
// folder (the build tree copies them there). Ends with "/".
QString DefaultInstallationDirectory();

// Core notices (ShowMessage) appear in an information box over parent (not owned; it must
// outlive the sink or the sink must be replaced first). Returns the previous sink.
TMessageSink InstallMessageBoxSink(QWidget* parent);

// A progress callback for long computations: lets the window process pending events.
TProgressCallback ProcessEventsProgress();

// Text of the UI to a core string and back (UTF-8 both ways).
inline std::string ToStd(const QString& text) {
  return text.toStdString();
}
inline QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace sarvenna
