// Outline tiles: one texel per cell, the aligned 1, 2 or 4 block it is
// drawn in, worked out once for every pixel of the cell: (mean colour, mean
// alpha) and (size, tone share, origin), size 0 where the cell is not inked.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "fx/outline/outlineStarNoise.wgsl"

@group(0) @binding(2) var<uniform> field: FieldParams;

fn olShare(c: vec2i) -> f32 {
  if (!olOnGrid(c)) { return 0.0; }
  return textureLoad(cell_tex, vec2i(c.x + i32(params.grid.x), c.y), 0).r;
}

// Without churn the noise of seed 11; with it the noise of seed 53 picks
// the phase of the second. One noise in a loop, so that it is compiled once.
fn olBlockRoll(b: vec2i) -> f32 {
  let x = f32(b.x);
  let y = f32(b.y);
  let n = params.blockCycles;
  var seed = select(53.0, 11.0, n <= 0.0);
  var roll = 0.0;
  for (var k = 0u; k < opaque_count(select(2u, 1u, n <= 0.0)); k = k + 1u) {
    roll = olNoise(x, y, seed);
    if (k == 0u && n > 0.0) {
      let raw = floor(exact_fma(params.loopPhase, n, roll * 30.0));
      let phase = raw - floor(raw / n) * n;
      seed = 11.0 + phase;
    }
  }
  return roll;
}

fn olAllInked(origin: vec2i, size: i32) -> bool {
  for (var j = 0; j < size; j++) {
    for (var i = 0; i < size; i++) {
      if (!olInked(origin + vec2i(i, j))) { return false; }
    }
  }
  return true;
}

struct OlTile {
  @location(0) colour: vec4f,
  @location(1) shape: vec4f,
}

@fragment
fn fs_tiles(@builtin(position) frag: vec4f) -> OlTile {
  let c = vec2i(frag.xy);
  if (!olInked(c)) { return OlTile(vec4f(0.0), vec4f(0.0, 1.0, vec2f(c))); }
  var origin = c;
  var size = 1;
  if (params.variety > 0.0) {
    // The 4-block, then the 2-block: one roll in a loop.
    var taken = false;
    for (var level = 0u; level < opaque_count(2u); level = level + 1u) {
      let four = level == 0u;
      let s = select(2, 4, four);
      if (taken || params.maxBlock < select(1.5, 3.5, four)) { continue; }
      let o = (c / s) * s;
      if (olBlockRoll(o) < params.variety * select(0.68, 0.12, four) && olAllInked(o, s)) {
        origin = o;
        size = s;
        taken = true;
      }
    }
  }
  let useTone = fieldActive(field) && params.toneLane > 0.5;
  var rgb = vec3f(0.0);
  var alpha = 0.0;
  var tone = 0.0;
  for (var j = 0; j < size; j++) {
    for (var i = 0; i < size; i++) {
      let at = origin + vec2i(i, j);
      let r = olRecord(at);
      rgb += r.rgb;
      alpha += max(r.a, 0.0);
      if (useTone) { tone += olShare(at); }
    }
  }
  let n = f32(size * size);
  return OlTile(vec4f(rgb / n, alpha / n), vec4f(f32(size), select(1.0, tone / n, useTone), vec2f(origin)));
}
