// The corrected texel divisions the look and the blurs would repeat in every
// fragment, one texel per column (row 0) and per row (row 1): x the look's
// uv, y and z the look's field corner (top left texel, weight) and w the
// field's own uv, each on that axis. The table is as wide as the longest
// side of the output and of the field (every blur target is at the field
// size); texels past an axis' end are not read.

//! import "fx/thermal/thermalShared.wgsl"
//! import "fx/thermal/thermalLookBlock.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

@group(0) @binding(0) var<uniform> params: ThermalParams;
@group(0) @binding(1) var field_tex: texture_2d<f32>;

@fragment
fn fs_table(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let size = max(params.size.xy, vec2f(1.0));
  let fieldSize = max(vec2f(textureDimensions(field_tex, 0)), vec2f(1.0));
  let uv = vec2f(thermalDivide(frag.x, size.x), thermalDivide(frag.x, size.y));
  let fieldUv = vec2f(thermalDivide(frag.x, fieldSize.x), thermalDivide(frag.x, fieldSize.y));
  let c = texelCorner(field_tex, uv);
  let base = vec2f(c.b);
  if (frag.y < 1.0) { return vec4f(uv.x, base.x, c.w.x, fieldUv.x); }
  return vec4f(uv.y, base.y, c.w.y, fieldUv.y);
}
