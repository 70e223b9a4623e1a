#pragma once

#include <memory>
#include <vector>

#include "statistics/Model.h"

namespace sarvenna {

class TReader;

// The assessment's record of one gear: a model with one parameter and no behaviour of its
// own. Its model name is the gear's name.
class TGear : public TModel {
 public:
  // One parameter.
  TGear();
  // Reads the TModel record.
  explicit TGear(TReader& reader);

  static std::unique_ptr<TGear> CreateFromReader(TReader& reader);
};

// The document's gears, owned.
using GearArray = std::vector<std::unique_ptr<TGear>>;

}  // namespace sarvenna
