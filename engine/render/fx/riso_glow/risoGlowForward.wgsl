// Riso glow forward pass: one instanced quad per block into two targets
// (ink; ink coverage in red and edge light in alpha), drawn once per
// sub-sample.
//! import "fx/riso_glow/risoGlowCell.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(0) var<storage, read> cells: array<GlowCell>;
@group(0) @binding(1) var<uniform> raster: vec4f;  // output width, height, sub-sample offset x, y

struct GlowTargets {
  @location(0) ink: vec4f,
  @location(1) light: vec4f,
}

// A block's quad vertex, with the block's record handed to its fragments.
struct GlowVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) clip: vec4f,
  @location(1) @interpolate(flat) geometry: vec4f,
  @location(2) @interpolate(flat) color: vec4f,
  @location(3) @interpolate(flat) finish: vec2f,
}

@vertex
fn vs_cell(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> GlowVertex {
  let c = cells[instance];
  var out = GlowVertex(vec4f(2.0, 2.0, 0.0, 1.0), c.clip, c.geometry, c.color, c.finish.xy);
  if (c.geometry.w < 0.5) {
    return out;
  }
  let shift = raster.zw;
  let lo = floor(c.geometry.xy - c.geometry.z - shift);
  let hi = ceil(c.geometry.xy + c.geometry.z - shift);
  let p = mix(lo, hi, quadCorner(vertex));
  let size = max(raster.xy, vec2f(1.0));
  out.position = pixelClip(p, size);
  return out;
}

@fragment
fn fs_cell(in: GlowVertex) -> GlowTargets {
  let p = in.position.xy + raster.zw;
  if (p.x < in.clip.x || p.y < in.clip.y || p.x >= in.clip.z || p.y >= in.clip.w) { discard; }
  let lo = in.geometry.xy - in.geometry.z;
  let hi = in.geometry.xy + in.geometry.z;
  var inside: bool;
  if (in.geometry.w > 1.5) {
    inside = all(p >= lo) && all(p <= hi);
  } else {
    inside = all(p >= lo) && all(p < hi);
  }
  if (!inside) { discard; }
  var out: GlowTargets;
  out.ink = in.color;
  out.light = vec4f(in.finish.x, 0.0, 0.0, in.finish.y);
  return out;
}
