#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assessment/OrvelCommon.h"
#include "numerics/Exceptions.h"

namespace sarvenna {

// Every failure of the assessment document.
SARVENNA_EXCEPTION(EOrvel);

// The assessment document: the one root object behind everything the user edits, saves
// and analyses. This slice holds the assessment's identity and basic information.
class TOrvelCatchEffort {
 public:
  TOrvelCatchEffort();

  static constexpr std::int32_t kFileVersion = 4;
  std::int32_t FileVersion() const { return fileVersion_; }

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& value) { title_ = value; }
  const std::string& FisheryName() const { return fisheryName_; }
  void SetFisheryName(const std::string& value) { fisheryName_ = value; }
  const std::string& FisheryArea() const { return fisheryArea_; }
  void SetFisheryArea(const std::string& value) { fisheryArea_ = value; }
  const std::string& SpeciesGroup() const { return speciesGroup_; }
  const std::string& CatchUnit() const { return catchUnit_; }
  void SetCatchUnit(const std::string& value) { catchUnit_ = value; }
  const std::string& EffortUnit() const { return effortUnit_; }
  void SetEffortUnit(const std::string& value) { effortUnit_ = value; }
  const std::string& TimeUnit() const { return timeUnit_; }
  void SetTimeUnit(const std::string& value) { timeUnit_ = value; }

  std::uint8_t ModelType() const { return modelType_; }
  bool ModelFixed() const { return modelFixed_; }

  // Appends eight lines: the title, then "Fishery Name : ...", ..., "Model Type : ...".
  void BasicInformation(std::vector<std::string>& lines) const;

 protected:
  std::int32_t fileVersion_ = kFileVersion;
  std::string title_;
  std::string fisheryName_;
  std::string fisheryArea_;
  std::string speciesGroup_;
  std::string catchUnit_;
  std::string effortUnit_;
  std::string timeUnit_;
  std::uint8_t modelType_ = mtUndefined;
  bool modelFixed_ = false;
};

}  // namespace sarvenna
