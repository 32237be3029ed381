// Outline: the draw's block and the cells it reads, and the paper's star
// noises, shared by the draw and the stars pass.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

struct OutlineParams {
  fg: vec4f,            // stroke ink, linear; a = source colour share
  bg: vec4f,            // paper, linear; a = paper opacity
  resolution: vec2f,
  grid: vec2f,          // cols, rows
  cellSize: f32,        // output pixels
  shape: f32,
  strokeWidth: f32,
  fillOpacity: f32,
  variety: f32,
  maxBlock: f32,
  blockCycles: f32,
  starPitch: f32,
  starSize: f32,
  starOpacity: f32,
  emissiveGain: f32,
  loopPhase: f32,
  needsEdge: f32,
  pixelScale: f32,
  toneLane: f32,
  loops: vec4f,         // star neighbourhood reach (1, 1); z: the stars' reach
}

@group(0) @binding(0) var<uniform> params: OutlineParams;
@group(0) @binding(1) var cell_tex: texture_2d<f32>;

fn olNoise(x: f32, y: f32, seed: f32) -> f32 {
  let s = exact_fma(x, 12.9898, exact_fma(y, 78.233, seed * 37.719));
  return fract(reproducibleSin(s) * 43758.5453);
}

fn olOnGrid(c: vec2i) -> bool {
  return c.x >= 0 && c.y >= 0 && c.x < i32(params.grid.x) && c.y < i32(params.grid.y);
}

fn olRecord(c: vec2i) -> vec4f {
  if (!olOnGrid(c)) { return vec4f(0.0, 0.0, 0.0, -1.0); }
  return textureLoad(cell_tex, c, 0);
}

fn olInked(c: vec2i) -> bool {
  return olRecord(c).a > -0.5;
}

// How many stars past the picture's edge a raster point can reach, worked
// out by the host (star_reach).
fn olStarReach() -> f32 {
  return params.loops.z;
}

// Star g's noises (seeds 7, 13, 21, 31) from one call: x and y place its
// corner, z sizes it, w sets its opacity. w is -1 where the corner lies on
// the ink, where the star is never drawn, and the two after are not drawn.
fn olStarNoises(g: vec2f) -> vec4f {
  let pitch = params.starPitch;
  var h = vec4f(0.0);
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    if (k == 2u) {
      let corner = vec2f((g.x + h.x) * pitch, (g.y + h.y) * pitch);
      let cell = vec2i(floor(vec2f(exact_div(corner.x, params.cellSize), exact_div(corner.y, params.cellSize))));
      if (olInked(cell)) {
        h.w = -1.0;
        break;
      }
    }
    h[k] = olNoise(g.x, g.y, select(select(31.0, 21.0, k == 2u), select(13.0, 7.0, k == 0u), k < 2u));
  }
  return h;
}
