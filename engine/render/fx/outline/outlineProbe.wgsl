// Outline background probe: the mean display colour of the four corner
// bands of the picture.
//! import "shared/wgsl/half.wgsl"
//! import "fx/outline/outlineAnalysis.wgsl"

struct ProbeParams {
  resolution: vec2f,
  band: f32,
  reserved: f32,
}

@group(0) @binding(0) var<uniform> probe: ProbeParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;

@fragment
fn fs_probe() -> @location(0) vec4f {
  let w = i32(max(1.0, probe.resolution.x));
  let h = i32(max(1.0, probe.resolution.y));
  let band = i32(max(2.0, probe.band));
  var sum = vec3f(0.0);
  for (var dy = 0; dy < band; dy++) {
    for (var dx = 0; dx < band; dx++) {
      sum += olDisplay(olLoad(src, dx, dy).rgb);
      sum += olDisplay(olLoad(src, w - 1 - dx, dy).rgb);
      sum += olDisplay(olLoad(src, dx, h - 1 - dy).rgb);
      sum += olDisplay(olLoad(src, w - 1 - dx, h - 1 - dy).rgb);
    }
  }
  return roundHalf4(vec4f(sum / f32(4 * band * band), 1.0));
}
