// Riso glow forward pass: one instanced quad per block into three targets
// (ink, ink coverage, edge light), drawn once per sub-sample.
//! import "fx/riso_glow/risoGlowCell.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(0) var<storage, read> cells: array<GlowCell>;
@group(0) @binding(1) var<uniform> raster: vec4f;  // output width, height, sub-sample offset x, y

struct GlowTargets {
  @location(0) ink: vec4f,
  @location(1) coverage: vec4f,
  @location(2) edge: vec4f,
}

@vertex
fn vs_cell(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> CellVertex {
  let c = cells[instance];
  var out: CellVertex;
  out.cell = instance;
  if (c.geometry.w < 0.5) {
    out.position = vec4f(2.0, 2.0, 0.0, 1.0);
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
fn fs_cell(in: CellVertex) -> GlowTargets {
  let c = cells[in.cell];
  let p = in.position.xy + raster.zw;
  if (p.x < c.clip.x || p.y < c.clip.y || p.x >= c.clip.z || p.y >= c.clip.w) { discard; }
  let lo = c.geometry.xy - c.geometry.z;
  let hi = c.geometry.xy + c.geometry.z;
  var inside: bool;
  if (c.geometry.w > 1.5) {
    inside = all(p >= lo) && all(p <= hi);
  } else {
    inside = all(p >= lo) && all(p < hi);
  }
  if (!inside) { discard; }
  var out: GlowTargets;
  out.ink = c.color;
  out.coverage = vec4f(c.finish.x, 0.0, 0.0, c.finish.x);
  out.edge = vec4f(c.finish.y);
  return out;
}
