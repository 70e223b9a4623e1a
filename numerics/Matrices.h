#pragma once

// The vectors and square matrices of the numerical foundation.
#include "numerics/SqMatrix.h"
#include "numerics/Vector.h"
