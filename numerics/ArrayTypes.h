#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sarvenna {

// The plain array types exchanged between vectors, parametrised functions, models and
// their records.
using TIntegerArray = std::vector<int>;
using TVariateArray = std::vector<double>;
using TBooleanArray = std::vector<bool>;
using TStringArray = std::vector<std::string>;
using TVariateMatrix = std::vector<TVariateArray>;  // rows may differ in length

// An objective: a function of a parameter vector, usually bound to a model's own
// negative log-likelihood. Every optimiser of the system takes this type.
using TMathMethod = std::function<double(const TVariateArray&)>;
using MathMethodArray = std::vector<TMathMethod>;

}  // namespace sarvenna
