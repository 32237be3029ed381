// Riso glow at rest, working every block out at each of its pixels: for a
// block grid too large for the block pass's pictures. Every pixel is shaded
// from the block it falls in, both plates over the paper. With sound moves or displacement active the blocks
// move and the forward path draws them; this program then draws paper only.
//! import "fx/riso_glow/risoGlowPlates.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksReproducible.wgsl"

fn risoGlowAt(p: vec2f) -> vec4f {
  let s = params.hdr.w;
  let block = params.riso0.x;
  let gap = clamp(params.riso0.y, 0.0, block - s);
  let draw = block - gap;
  var paper = vec4f(0.0);
  if (params.bg.a > 0.001) {
    paper = vec4f(params.bg.rgb, params.bg.a * glowCover(p));
  }
  if (movesActive(moves) || displaceActive(displace)) { return paper; }

  var cell = floor(p / block);
  cell = cell - select(vec2f(0.0), vec2f(1.0), cell * block > p);
  cell = cell + select(vec2f(0.0), vec2f(1.0), (cell + 1.0) * block <= p);
  let local = p - cell * block;
  if (local.x >= draw || local.y >= draw) { return paper; }
  let b = glowBlock(cell, paper);
  if (b.field.on && b.field.scale < 1.0) {
    let d = abs(local - draw / 2.0);
    if (max(d.x, d.y) > draw / 2.0 * b.field.scale) { return paper; }
  }
  return vec4f(glowFinish(b.color.rgb, b.coverage, b.edge), b.color.a);
}

@fragment
fn fs_risoglow(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let s = params.hdr.w;
  var n = 1u;
  if (s < 1.0) {
    n = u32(clamp(ceil(1.0 / s), 1.0, 4.0));
  }
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    let offset = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + risoGlowAt(frag.xy + offset);
  }
  return sum / f32(n * n);
}
