/*
 * Builds gear records: a default gear holds one parameter, and a stored gear is rebuilt from the
 * model record the reader supplies.
 */
#include "stock/Gear.h"

namespace sarvenna {

TGear::TGear() {
  SetCount(1);
}

TGear::TGear(TReader& reader) : TModel(reader) {}

std::unique_ptr<TGear> TGear::CreateFromReader(TReader& reader) {
  return std::make_unique<TGear>(reader);
}

}  // namespace sarvenna
