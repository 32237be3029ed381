// Outline background probe, split: the column sums added into the mean.
//! import "shared/wgsl/half.wgsl"

struct ProbeParams {
  resolution: vec2f,
  band: f32,
  reserved: f32,
}

@group(0) @binding(0) var<uniform> probe: ProbeParams;
@group(0) @binding(1) var columns_tex: texture_2d<f32>;

@fragment
fn fs_sum() -> @location(0) vec4f {
  let band = i32(max(2.0, probe.band));
  var sum = vec4f(0.0);
  for (var corner = 0; corner < 4; corner++) {
    for (var dx = 0; dx < band; dx++) {
      sum += textureLoad(columns_tex, vec2i(dx, corner), 0);
    }
  }
  return roundHalf4(vec4f(sum.rgb / max(sum.a, 1.0), 1.0));
}
