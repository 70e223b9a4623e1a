#pragma once

// The vectors and square matrices of the numerical foundation.
#include "numerics/Vector.h"
