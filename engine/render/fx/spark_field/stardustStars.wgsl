// The stardust star table: one texel per star-grid cell, its blink and
// colour, worked out once a frame instead of under every pixel the star
// can reach. Texel 0 is the cell one before the frame's first in each axis
// (left of it and below it: lab rows run up).
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/stardustCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Params;

@fragment
fn fs_stars(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let sc = sdStarCell(vec2i(floor(frag.xy)));
  return sdStarLight(sc, floatToU32(sh.tone.w));
}
