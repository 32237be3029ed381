// Number field survey: placed points in all columns left of each column
// (an exclusive running sum of the totals), one texel per column.
//! import "fx/number_field/numberFieldShared.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var totals: texture_2d<f32>;

@fragment
fn fs_prefix(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let gx = i32(frag.x);
  var sum = 0u;
  for (var x = 0; x < gx; x = x + 1) {
    sum = sum + u32(textureLoad(totals, vec2i(x, 0), 0).x);
  }
  return vec4f(f32(sum), 0.0, 0.0, 1.0);
}
