// Ascii, one axis of the spill blur on the cell grid: a normalised triangle
// of radius r, rows and columns clamped at the grid's edge, alpha 1.
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/divide.wgsl"

struct SpillParams {
  direction: vec4f,
  counts: vec4f,
}

@group(0) @binding(0) var<uniform> spill: SpillParams;
@group(0) @binding(1) var field_tex: texture_2d<f32>;

@fragment
fn fs_spill(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let counts = max(spill.counts.xy, vec2f(1.0));
  let uv = frag.xy / counts;
  let p = vec2i(floor(clamp(uv, vec2f(0.0), vec2f(0.99999)) * counts));
  let last = vec2i(counts) - 1;
  let r = i32(clamp(spill.direction.z, 1.0, 32.0));
  let axis = vec2i(spill.direction.xy);
  var sum = vec3f(0.0);
  var total = 0.0;
  for (var k = -r; k <= r; k = k + 1) {
    let w = f32(r + 1 - abs(k));
    sum = sum + textureLoad(field_tex, clamp(p + axis * k, vec2i(0), last), 0).rgb * w;
    total = total + w;
  }
  let d = max(total, 1.0);
  let rgb = vec3f(residualDivide(sum.r, d), residualDivide(sum.g, d), residualDivide(sum.b, d));
  return roundHalf4(vec4f(rgb, 1.0));
}
