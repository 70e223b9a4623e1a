#include "preferences/PreferenceFile.h"

#include <fstream>

#include "numerics/FileReplace.h"
#include "preferences/SocietySample.h"

namespace sarvenna {

void SavePreferenceFile(const TSocietySample& sample, const std::filesystem::path& path) {
  const auto write = [&sample](std::ostream& stream) { sample.SaveToStream(stream); };
  const auto check = [](std::istream& stream) {
    TSocietySample reread;
    reread.LoadFromStream(stream);
  };
  try {
    ReplaceFile(path, write, check);
  } catch (const EFileReplace&) {
    throw EUtility(kCannotWritePreferenceFile + path.string());
  }
}

void LoadPreferenceFile(const std::filesystem::path& path, TSocietySample& sample) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw EUtility(kCannotReadPreferenceFile + path.string());
  // The sample's reader reads into a fresh sample and takes it over only when it is whole.
  sample.LoadFromStream(stream);
}

}  // namespace sarvenna
