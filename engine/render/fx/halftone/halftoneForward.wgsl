// Halftone forward pass: one instanced quad per stored cell. "fs_dot" keeps,
// per pixel, the dot of greatest alpha through the depth test (depth =
// 1 - alpha); "fs_halo" adds each dot's halo into the second target.
//! import "fx/halftone/halftoneShared.wgsl"
//! import "fx/halftone/halftoneCell.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(4) var<storage, read> cells: array<HalftoneCell>;
@group(0) @binding(7) var<uniform> offset: vec2f;  // the sub-sample offset in output pixels

struct HtTargets {
  @location(0) ink: vec4f,
  @location(1) halo: vec4f,
  @builtin(frag_depth) depth: f32,
}

struct HtHalo {
  @location(0) ink: vec4f,
  @location(1) halo: vec4f,
}

@vertex
fn vs(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> CellVertex {
  let c = cells[instance];
  let placed = htRotate(c.geometry.xy) - offset;
  let r = c.geometry.w + c.halo.z;
  let pixel = mix(floor(placed - r), ceil(placed + r), quadCorner(vertex));
  var out: CellVertex;
  out.position = vec4f(pixel / params.resolution * vec2f(2.0, -2.0) + vec2f(-1.0, 1.0), 0.0, 1.0);
  out.cell = instance;
  return out;
}

// (alpha, distance) of the cell's dot at this fragment; alpha < 0 when the
// fragment does not see the dot.
fn htCover(c: HalftoneCell, frag: vec2f) -> vec2f {
  if (c.halo.w < 0.5) { return vec2f(-1.0, 0.0); }
  let p = snapFullScale(frag + offset, c.halo.z);
  let u = htUnrotate(p);
  let home = round((u + params.resolution - params.offset) / params.spacing);
  if (any(abs(home - c.clip.xy) > c.clip.zw)) { return vec2f(-1.0, 0.0); }
  let d = distance(u, c.geometry.xy);
  if (d > c.geometry.w) { return vec2f(-1.0, 0.0); }
  return vec2f((1.0 - smoothstep(c.geometry.z - c.halo.z, c.geometry.z, d)) * c.color.a, d);
}

@fragment
fn fs_dot(in: CellVertex) -> HtTargets {
  let c = cells[in.cell];
  let cover = htCover(c, in.position.xy);
  if (cover.x <= 0.0) { discard; }
  var out: HtTargets;
  out.ink = vec4f(c.color.rgb, cover.x);
  out.halo = vec4f(0.0);
  out.depth = 1.0 - cover.x;
  return out;
}

@fragment
fn fs_halo(in: CellVertex) -> HtHalo {
  let c = cells[in.cell];
  let cover = htCover(c, in.position.xy);
  if (cover.x < 0.0) { discard; }
  let glow = exp(-max(cover.y - c.geometry.z, 0.0) / max(c.halo.x, 0.001)) * (1.0 - cover.x);
  var out: HtHalo;
  out.ink = vec4f(0.0);
  out.halo = vec4f(c.color.rgb * c.halo.y * glow, 0.0);
  return out;
}
