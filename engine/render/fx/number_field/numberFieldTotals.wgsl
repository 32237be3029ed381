// Number field survey: placed points per grid column, one texel per column.
//! import "fx/number_field/numberFieldShared.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var placed: texture_2d<f32>;

@fragment
fn fs_totals(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let gx = i32(frag.x);
  let rows = i32(max(nf.size.w, 1.0));
  var count = 0u;
  for (var gy = 0; gy < rows; gy = gy + 1) {
    if (textureLoad(placed, vec2i(gx, gy), 0).w >= 0.5) { count = count + 1u; }
  }
  return vec4f(f32(count), 0.0, 0.0, 1.0);
}
