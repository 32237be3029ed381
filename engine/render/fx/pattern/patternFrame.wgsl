// Pattern at rest: every pixel finds its own lattice cell and draws that
// cell's tile over the paper, averaged over the preview's sub-samples.
// Imported by the canvas and raster programs, which declare PATTERN_CANVAS.
//! import "shared/wgsl/subSamples.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/pattern/patternShade.wgsl"
//! import "fx/pattern/patternTiles.wgsl"
//! import "fx/pattern/patternSource.wgsl"

struct PatternParams {
  fg: vec4f,            // ink, linear; a = 1
  bg: vec4f,            // paper, linear; a = paper opacity
  resolution: vec2f,    // output size in pixels
  offset: vec2f,        // lattice phase in pixels
  cellSize: f32,        // cell edge in output pixels
  variety: f32,
  seed: f32,
  invert: f32,
  brightness: f32,      // percent
  contrast: f32,        // percent
  gamma: f32,
  colorMode: f32,       // 0 mono, 1 original, 2 multi
  edgeGlow: f32,
  emissiveGain: f32,
  time: f32,            // loop phase 0..1
  forward: f32,         // 1: a cell can leave its home
  needsEdge: f32,       // 1: a sound move reads edge features
  boilAmount: f32,
  boilTicks: f32,
  loops: vec4f,         // loop bounds: edge taps, boil hashes
}

@group(0) @binding(0) var<uniform> params: PatternParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> displace: DisplaceParams;
@group(0) @binding(3) var<uniform> field: FieldParams;
@group(0) @binding(4) var<uniform> moves: MovesParams;

// The shaded cell's tile over the paper at output point p.
fn patternMark(p: vec2f, matte: f32, cell: PatternShade) -> vec4f {
  var out = vec4f(params.bg.rgb, params.bg.a * matte);
  if (!cell.drawn) { return out; }
  let uv = patternTileUv(p, cell.placed, cell.scale);
  if (!patternInside(uv)) { return out; }
  let a = select(0.0, 1.0, patternTile(cell.tile, uv)) * cell.alpha;
  return vec4f(mix(out.rgb, cell.ink, a), max(out.a, a));
}

fn patternAt(p: vec2f, matte: f32) -> vec4f {
  return patternMark(p, matte, patternShadeCell(patternHome(p, params.offset), params.loops));
}

// Samples per axis of one output pixel: 1 at or above a pixel scale of 1.
fn patternSamples() -> u32 {
  let s = displace.time.y;
  var n = 1u;
  if (s < 1.0) { n = u32(clamp(ceil(1.0 / s), 1.0, 4.0)); }
  return n;
}

@fragment
fn fs_pattern(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = patternSamples();
  let once = PATTERN_CANVAS && n > 1u;
  var centreMatte = 0.0;
  if (once) { centreMatte = patternMatte(frag.xy); }
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    let p = frag.xy + subSampleOffset(i, n);
    sum = sum + patternAt(p, select(patternMatte(p), centreMatte, once));
  }
  return sum / f32(n * n);
}
