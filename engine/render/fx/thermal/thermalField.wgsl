// The thermal drive field from one source tap per field texel.

//! import "fx/thermal/thermalFieldCore.wgsl"

@fragment
fn fs_field(@builtin(position) pos: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let s = sourceAt(uv);
  return driveTexel(pos.xy, uv, lumaOf(s), unitChannels(s).a);
}
