// The thermal drive field averaging every raster pixel under a field texel
// (up to 8 x 8 taps), for pixel scales above 1.

//! import "fx/thermal/thermalFieldCore.wgsl"

@fragment
fn fs_field(@builtin(position) pos: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let fieldSize = vec2f(textureDimensions(prev_tex, 0));
  let ratio = vec2f(textureDimensions(src, 0)) / fieldSize;
  let n = clamp(ceil(ratio * 0.5), vec2f(1.0), vec2f(8.0));
  var luma = 0.0;
  var coverage = 0.0;
  for (var y = 0.0; y < n.y; y += 1.0) {
    for (var x = 0.0; x < n.x; x += 1.0) {
      let s = sourceAt(uv + ((vec2f(x, y) + 0.5) / n - 0.5) / fieldSize);
      luma += lumaOf(s);
      coverage += unitChannels(s).a;
    }
  }
  let count = n.x * n.y;
  return driveTexel(pos.xy, uv, luma / count, coverage / count);
}
