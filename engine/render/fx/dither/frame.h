// The blocks of one dither frame from a step's parameters and clock: the
// moves block first (its failure is the frame's), then `DitherParams` with
// the needs-edge lane from the moves head, the dither motion, the extension
// block and the displacement, with the error-diffusion gate applied. Pure
// CPU; any thread.
#pragma once

#include "base/result.h"
#include "render/fx/dither/pass.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"

namespace qv::fx::dither {

Result<Blocks> frame_blocks(const params::Params& params, const StepClock& clock, Size output, Size source,
                            double time_s);

}  // namespace qv::fx::dither
