// Holo scan rows' own randoms, one texel per row: its random and its jump at
// this frame's tick, then the tick's addend and the mark 1. The mote table
// reads a row's texel only where it holds this tick's addend and the mark,
// and works the others out in place: a texel left from another frame, or
// never drawn, costs speed, never bits.
//! import "fx/holo/holoShared.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

@group(0) @binding(0) var<uniform> params: HoloParams;

@fragment
fn fs_row_hashes(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let row = floor(frag.x);
  let tickAddend = holoTickAddend(params.output.z, params.palShadow.w);
  var hv = vec2f(0.0);
  for (var i = 0u; i < opaque_count(2u); i = i + 1u) {
    var seed = row;
    hv[i] = holoSeedHash(&seed, 6u + i, HOLO_ROW_FACTOR[i], select(HOLO_ROW_ADDEND, tickAddend, i == 1u));
  }
  return vec4f(hv, tickAddend, 1.0);
}
