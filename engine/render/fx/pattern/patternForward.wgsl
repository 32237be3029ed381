// Pattern forward pass: one instanced quad per lattice cell into the ink and
// coverage targets, drawn once per sub-sample.
//! import "fx/pattern/patternCell.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/pattern/patternTiles.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(0) var<storage, read> cells: array<PatternCell>;
@group(0) @binding(1) var<uniform> raster: vec4f;      // output width, height, sub-sample offset x, y
@group(0) @binding(2) var<uniform> gridOffset: vec2f;  // the lattice offset

struct PatternTargets {
  @location(0) ink: vec4f,
  @location(1) coverage: vec4f,
}

@vertex
fn vs_cell(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> CellVertex {
  let c = cells[instance];
  var out: CellVertex;
  out.cell = instance;
  if (c.geometry.w <= 0.03) {
    out.position = vec4f(2.0, 2.0, 0.0, 1.0);
    return out;
  }
  let centre = c.geometry.xy + c.geometry.z / 2.0 - raster.zw;
  let half = c.geometry.z * c.geometry.w / 2.0;
  let lo = floor(centre - half);
  let hi = ceil(centre + half);
  let p = mix(lo, hi, quadCorner(vertex));
  let size = max(raster.xy, vec2f(1.0));
  out.position = pixelClip(p, size);
  return out;
}

@fragment
fn fs_cell(in: CellVertex) -> PatternTargets {
  let c = cells[in.cell];
  let cs = c.geometry.z;
  let scale = c.geometry.w;
  if (scale <= 0.03) { discard; }
  let p = in.position.xy + raster.zw;
  let lattice = exact_div_floor(p - gridOffset, vec2f(cs));
  let packed = c.style.w;
  let limitY = floor(packed / 64.0);
  let limit = vec2f(packed - 64.0 * limitY, limitY);
  if (any(abs(lattice - c.style.yz) > limit)) { discard; }
  let uv = patternTileUvOf(p, c.geometry.xy, cs, scale);
  if (!(all(uv >= vec2f(0.0)) && all(uv <= vec2f(1.0)))) { discard; }
  let a = select(0.0, 1.0, patternTile(u32(c.style.x), uv)) * c.color.a;
  if (a <= 0.0) { discard; }
  var out: PatternTargets;
  out.ink = vec4f(c.color.rgb, a);
  out.coverage = vec4f(a, 0.0, 0.0, a);
  return out;
}
