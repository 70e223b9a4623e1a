/*
 * Checks that the startup settings are read from an INI store in a temporary folder, that a
 * default installation directory is used when none is stored, and that the progress callback runs
 * queued events.
 */
#include "ui/widgets/CoreServices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>

#include "assessment/OrvelCommon.h"

namespace sarvenna {
namespace {

// Every call opens the same Korvane.ini, so values written through one store are read through the
// next.
std::unique_ptr<QSettings> IniStore(const QTemporaryDir& folder) {
  return std::make_unique<QSettings>(folder.filePath("Korvane.ini"), QSettings::IniFormat);
}

TEST(CoreServicesTest, StartupSettingsComeFromTheUserAndInstallationSections) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString working = folder.filePath("assessments/lake");
  {
    auto store = IniStore(folder);
    store->setValue("User/Directory", working);
    store->setValue("Korvane/Directory", folder.filePath("install"));
  }
  ReadStartupSettings(TQtSettingsReader(IniStore(folder)));

  // Both directories come back with a trailing slash.
  EXPECT_EQ(WorkingDirectory(), ToStd(working) + "/");
  EXPECT_TRUE(std::filesystem::is_directory(ToStd(working))) << "a missing folder is created";
  EXPECT_EQ(InstallationDirectory(), ToStd(folder.filePath("install")) + "/");
}

TEST(CoreServicesTest, WithoutAStoredInstallationDirectoryTheProgramsDataFolderIsUsed) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const TQtSettingsReader reader(IniStore(folder));

  // No user directory is stored, so nothing is returned. The installation directory falls back to
  // the default.
  EXPECT_EQ(reader.ReadString(kUserSection, kDirectoryValue), std::nullopt);
  EXPECT_EQ(reader.ReadString(kInstallSection, kDirectoryValue),
            ToStd(DefaultInstallationDirectory()));
  EXPECT_EQ(DefaultInstallationDirectory(), QCoreApplication::applicationDirPath() + "/")
      << "the test program has no share/sarvenna folder beside it";
}

TEST(CoreServicesTest, ProgressCallbackLetsPendingEventsRun) {
  bool ran = false;
  // A queued call runs only when events are processed, so `ran` shows whether the callback
  // processed them.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
  ProcessEventsProgress()();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace sarvenna
