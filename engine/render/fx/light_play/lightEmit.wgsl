// Each light's own place: channel c holds the light in slot 4 * block + c.
//! import "fx/light_play/lightCommon.wgsl"

struct Which {
  block: f32,
  a: f32,
  b: f32,
  c: f32,
}

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var<uniform> which: Which;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var<storage, read> rig: Rig;

@fragment
fn fs_emit(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = floor(frag.xy);
  let small = textureLoad(src, vec2i(at), 0);
  let n = min(1.0, small.a / rig.white);
  var out = vec4f(0.0);
  let first = i32(which.block) * 4;
  for (var c = 0; c < 4; c++) {
    let s = first + c;
    if (s < 6) { out[c] = emitOf(rig.slots[s], n, at, params.whites, params.grid.z); }
  }
  return out;
}
