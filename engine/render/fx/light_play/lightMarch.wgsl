// Shafts: seven samples from each texel toward a point behind its light's
// place; the second leg marches over one step of the first and turns slow
// beams round the origin.
//! import "fx/light_play/lightCommon.wgsl"

struct March {
  block: f32,
  length_: f32,
  falloff: f32,
  last: f32,
}

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var<uniform> march: March;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var linear_sampler: sampler;
@group(0) @binding(4) var<storage, read> rig: Rig;

@fragment
fn fs_march(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = floor(frag.xy);
  let unit = params.grid.z;
  let centre = params.grid.xy * vec2f(0.5, 0.62);
  var out = vec4f(0.0);
  for (var c = 0; c < 4; c++) {
    let s = i32(march.block) * 4 + c;
    if (s >= 6) { continue; }
    let slot = rig.slots[s];
    if (slot.level < 0.005) { continue; }
    let origin = slot.pos + (slot.pos - centre) * 0.85;
    let v = origin - at;
    let dist = length(v) + 0.001;
    let step = (v / dist) * min(dist, march.length_) / 7.0;
    var p = at + step * 0.5;
    var weight = 1.0;
    var sum = 0.0;
    for (var k = 0; k < 7; k++) {
      if (insideGrid(p, params.grid)) {
        sum += textureSampleLevel(src, linear_sampler, (p + 0.5) / params.grid.xy, 0.0)[c] * weight;
      }
      weight *= march.falloff;
      p += step;
    }
    var value = sum / 7.0;
    if (march.last > 0.5) {
      let fade = length(at - slot.pos) / (0.5 * unit * slot.reach);
      let d = at - origin;
      let a = atan2(d.y, d.x);
      let fs = f32(s);
      let beams = 0.62 + 0.38 * (0.5 * sin(17.0 * a + 1.3 + 2.1 * fs) + 0.3 * sin(31.0 * a + 4.7 + 1.3 * fs) +
                                 0.2 * sin(53.0 * a + 2.2 + 3.7 * fs));
      value *= exp(-fade * fade) * (1.0 + (beams - 1.0) * smooth01(0.04 * unit, 0.24 * unit, length(d)));
    }
    out[c] = value;
  }
  return out;
}
