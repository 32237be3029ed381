// Riso glow cells pass: both plates, tone, field, accidents and moves once
// per block, written as one record per block for the forward draw.
//! import "fx/riso_glow/risoGlowPlates.wgsl"
//! import "fx/riso_glow/risoGlowCell.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksReproducible.wgsl"
//! import "shared/wgsl/marksCore.wgsl"

@group(0) @binding(5) var<storage, read_write> cells: array<GlowCell>;
@group(0) @binding(6) var<uniform> range: vec2<u32>;

// markDisplacement with its seven noise samples drawn through one call site.
fn glowDisplacement(origin: vec2f, cellSize: vec2f) -> vec2f {
  if (!displaceActive(displace)) { return vec2f(0.0); }
  let o = markNoiseOrigin(displace, origin);
  let seeds = array<f32, 8>(98.76, 74.56, 12.34, 15.43, 88.21, 33.11, 57.65, 0.0);
  var n = array<f32, 8>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  let count = u32(params.wander.z) * 4u - 1u;
  for (var k = 0u; k < count; k = k + 1u) {
    n[k] = markNoise(o, seeds[k]);
  }
  return markDisplacementOf(displace, vec4f(n[0], n[1], n[2], n[3]), vec4f(n[4], n[5], n[6], 0.0), cellSize);
}

fn glowMovesEdge(at: vec2i) -> f32 {
  let gx = movesLuma(glowTexel(at + vec2i(1, 0)).rgb) - movesLuma(glowTexel(at - vec2i(1, 0)).rgb);
  let gy = movesLuma(glowTexel(at + vec2i(0, 1)).rgb) - movesLuma(glowTexel(at - vec2i(0, 1)).rgb);
  return clamp(length(vec2f(gx, gy)) * 2.6, 0.0, 1.0);
}

@fragment
fn fs_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let index = u32(p.y) * 256u + u32(p.x);
  if (index >= range.y) { return vec4f(0.0); }
  let global = index + range.x;
  let columns = u32(max(params.counts.x, 1.0));
  let cell = vec2f(f32(global % columns), f32(global / columns));
  let block = params.riso0.x;
  let s = params.hdr.w;
  let draw = block - clamp(params.riso0.y, 0.0, block - s);

  var limit = vec2f(0.0);
  if (displaceActive(displace)) {
    let lean = abs(vec2f(cos(displace.wind.x), sin(displace.wind.x)) * displace.wind.y);
    let reach = displace.scatter + lean + vec2f(displace.wobble.x);
    limit = clamp(ceil(reach / block + 1.0), vec2f(1.0), vec2f(30.0));
  }
  let movesOn = movesActive(moves);
  let shift = movesShift(moves);
  if (movesOn) { limit = limit + 2.0; }
  if (shift) { limit = limit + ceil(max(block, 4.0) * 7.0 / block); }
  limit = clamp(limit, vec2f(0.0), vec2f(30.0));

  let b = glowBlock(cell, vec4f(0.0));
  let corner = cell * block;
  var half = draw / 2.0 * b.field.scale;
  var centre = corner + draw / 2.0;
  if (movesOn) {
    let at = vec2i(round(cell * glowSourceBlock()));
    var edge = 0.0;
    if (params.hdr.y > 0.5) { edge = glowMovesEdge(at); }
    let features = movesFeatures(glowTexel(at).rgb, edge);
    let n = corner / max(params.resolution, vec2f(1.0));
    let base = 0.625 * draw / block;
    let sized = movesSizeFactor(moves, features, base, n);
    if (sized != base) { half = sized * 1.6 * b.field.scale * block / 2.0; }
    if (shift) { centre = centre + movesOffset(moves, features, n, block, params.resolution); }
  }
  centre = centre + glowDisplacement(corner, vec2f(block));

  let moved = centre - draw / 2.0;
  let offscreen = moved.x + draw < 0.0 || moved.y + draw < 0.0 || moved.x > params.resolution.x ||
                  moved.y > params.resolution.y;
  let light = b.edge * params.riso2.w;
  var shape = 0.0;
  if (!offscreen && (b.color.a > 0.001 || light > 0.0)) {
    shape = select(1.0, 2.0, b.field.on && b.field.scale < 1.0);
  }
  var color = b.color;
  if (params.riso1.w < 0.5) { color = vec4f(color.rgb * color.a, color.a); }
  let clip = vec4f((cell - limit) * block, (cell + limit + 1.0) * block);
  cells[index] = GlowCell(clip, vec4f(centre, half, shape), color, vec4f(b.coverage, light, 0.0, 0.0));
  return vec4f(1.0);
}
