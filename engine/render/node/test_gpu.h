// Test support only. Kept for tests outside this folder that still include it;
// the fixture itself is in render/gpu/gpu_testing.h.
#pragma once

#include "render/gpu/gpu_testing.h"
