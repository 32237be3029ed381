// How much of the line from each place toward its light is dark: the mean of
// seven samples, in two legs as the shafts.
//! import "fx/light_play/lightCommon.wgsl"

struct Cut {
  block: f32,
  length_: f32,
  a: f32,
  b: f32,
}

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var<uniform> cut: Cut;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var linear_sampler: sampler;
@group(0) @binding(4) var<storage, read> rig: Rig;

@fragment
fn fs_cut(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = floor(frag.xy);
  var out = vec4f(0.0);
  for (var c = 0; c < 4; c++) {
    let s = i32(cut.block) * 4 + c;
    if (s >= 6) { continue; }
    let slot = rig.slots[s];
    if (slot.level < 0.005) { continue; }
    let v = slot.pos - at;
    let dist = length(v) + 0.001;
    let step = (v / dist) * min(dist, cut.length_) / 7.0;
    var p = at + step * 0.5;
    var sum = 0.0;
    for (var k = 0; k < 7; k++) {
      if (insideGrid(p, params.grid)) {
        sum += textureSampleLevel(src, linear_sampler, (p + 0.5) / params.grid.xy, 0.0)[c];
      }
      p += step;
    }
    out[c] = sum / 7.0;
  }
  return out;
}
