#pragma once

// The population models: the base with its reference points, the logistic biomass model
// and the negative exponential yield-per-recruit model.
#include "stock/Logistic.h"
#include "stock/NegExp.h"
#include "stock/Population.h"
