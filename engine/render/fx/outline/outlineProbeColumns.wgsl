// Outline background probe, split: texel (dx, corner) sums one column of a
// corner band; corners 0 top left, 1 top right, 2 bottom left, 3 bottom right.
//! import "fx/outline/outlineAnalysis.wgsl"

struct ProbeParams {
  resolution: vec2f,
  band: f32,
  reserved: f32,
}

@group(0) @binding(0) var<uniform> probe: ProbeParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;

@fragment
fn fs_columns(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let w = i32(max(1.0, probe.resolution.x));
  let h = i32(max(1.0, probe.resolution.y));
  let band = i32(max(2.0, probe.band));
  let dx = i32(frag.x);
  let corner = i32(frag.y);
  let x = select(dx, w - 1 - dx, corner == 1 || corner == 3);
  var sum = vec3f(0.0);
  for (var dy = 0; dy < band; dy++) {
    let y = select(dy, h - 1 - dy, corner >= 2);
    sum += olDisplay(olLoad(src, x, y).rgb);
  }
  return vec4f(sum, f32(band));
}
