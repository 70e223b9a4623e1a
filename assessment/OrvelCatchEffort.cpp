#include "assessment/OrvelCatchEffort.h"

namespace sarvenna {

TOrvelCatchEffort::TOrvelCatchEffort() : title_("Sarvenna") {}

void TOrvelCatchEffort::BasicInformation(std::vector<std::string>& lines) const {
  lines.push_back(title_);
  lines.push_back("Fishery Name : " + fisheryName_);
  lines.push_back("Fishery Area : " + fisheryArea_);
  lines.push_back("Species Group : " + speciesGroup_);
  lines.push_back("Catch Unit : " + catchUnit_);
  lines.push_back("Effort Unit : " + effortUnit_);
  lines.push_back("Time Unit : " + timeUnit_);
  lines.push_back("Model Type : " + ModelTypeName(modelType_));
}

}  // namespace sarvenna
