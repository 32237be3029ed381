// Cross stitch, square stitches: every cell of the lattice is averaged,
// snapped to the nearest of six threads (or left bare on paper) and drawn as
// a square stitch over a paper plate with a thin chart grid.
//! import "fx/cross_stitch/crossStitchLook.wgsl"
//! import "fx/cross_stitch/crossStitchShared.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"

struct CrossStitchParams {
  resolution: vec2f,  // output width, height
  cell: vec2f,        // cell size (output px), loop phase
  tone: vec4f,        // brightness %, contrast %, gamma, clear cloth
  stitch0: vec4f,     // grid opacity, paper tolerance, skip paper, use mask
  mask0: vec4f,       // mask mode, threshold, invert, needs edge
  hdr: vec4f,         // emissive gain, pixel scale, seed offset, display analysis
  bg: vec4f,          // paper, linear
  grid: vec4f,        // chart grid, linear
  pal0: vec4f,        // threads, linear; w = 1 for a valid slot
  pal1: vec4f,
  pal2: vec4f,
  pal3: vec4f,
  pal4: vec4f,
  pal5: vec4f,
  sew: vec4f,         // re-sew amount, loop phase, tension cycles, sew ticks
}

@group(0) @binding(0) var<uniform> params: CrossStitchParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;

fn look(frag: vec2f) -> vec4f {
  let c = params.cell.x;
  let p = csShifted(frag, c);
  return sampleLook(frag, p, csVerdict(floor(p / c) * c, c), c);
}

@fragment
fn fs_crossstitch(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return look(fragPos.xy);
}

@fragment
fn fs_crossstitch_fine(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let n = csFootprint();
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    sum = sum + look(fragPos.xy + csFootprintOffset(i, n));
  }
  return sum / f32(n * n);
}
