/*
 * Decides whether field motion has work to do: it reads the settings once, then tests mode,
 * palette and ten amounts, returning at the first live one.
 */
#include "render/shared/motion/field_live.h"

#include <initializer_list>

#include "render/shared/motion/packing.h"

namespace qv::outline {

bool has_field_motion(const params::Get& params) {
  const motion::FieldMotion f = motion::read_field_motion(params);
  if (f.mode > 0 || f.palette != "off") return true;
  for (double amount : {f.gap, f.rotate, f.truchet, f.scatter, f.settle, f.temporal_dither, f.tone_pump,
                        f.palette_march, f.cascade, f.flip})
    if (amount > 0.001) return true;
  return false;
}

}  // namespace qv::outline
