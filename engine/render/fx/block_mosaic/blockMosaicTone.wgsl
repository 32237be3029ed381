// Block mosaic, the blocks: the picture's taps, tone and the place and mean
// colour of the block (or quarter block) under a pixel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct BlockMosaicParams {
  size: vec4f,         // output width, height; loop phase; transparent
  grid: vec4f,         // block size (output px), subdivide, detail threshold, paper threshold
  color: vec4f,        // accent amount, colour follow, invert, seed
  streak: vec4f,       // amount, width (output px), break, needs edge
  tone: vec4f,         // brightness %, contrast %, gamma, source colour share
  inkColor: vec4f,
  accent1: vec4f,
  accent2: vec4f,
  accent3: vec4f,
  paperColor: vec4f,
  streakColor: vec4f,
  anim: vec4f,         // drift, loop phase, streak cycles, swap cycles
  hdr: vec4f,          // emissive gain, 2 (a loop bound), 0, 0
  src: vec4f,          // picture width, height, block size in picture px, 0
}

@group(0) @binding(0) var<uniform> params: BlockMosaicParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;

const BM_TAU: f32 = 6.28318530718;

// The picture texel at p, in picture pixels.
fn texelAt(p: vec2f) -> vec4f {
  return textureLoad(src, vec2i(floor(clamp(p, vec2f(0.0), params.src.xy - 1.0))), 0);
}

fn toneValue(l: f32) -> f32 {
  var v = pow(clamp(l, 0.0, 1.0), 1.0 / max(params.tone.z, 0.0001));
  v = (v - 0.5) * (1.0 + params.tone.y / 100.0) + 0.5;
  return clamp(v + params.tone.x / 100.0, 0.0, 1.0);
}

// The alpha-weighted mean colour of 3 x 3 taps and their coverage.
fn sampleCell(centre: vec2f, size: f32) -> vec4f {
  let stride = max(1.0, size * 0.33);
  var rgb = vec3f(0.0);
  var sum = 0.0;
  for (var k = 0; k < 9; k = k + 1) {
    let t = texelAt(centre + vec2f(f32(k % 3 - 1), f32(k / 3 - 1)) * stride);
    let a = clamp(t.a, 0.0, 1.0);
    rgb = rgb + t.rgb * a;
    sum = sum + a;
  }
  return vec4f(rgb / max(0.001, sum), sum / 9.0);
}

fn plateAlpha(coverage: f32) -> f32 {
  if (coverage < 10.0 / 255.0) { return 0.0; }
  return select(1.0, coverage, params.size.w > 0.5);
}

fn hash21(p: vec2f) -> f32 {
  let s = exact_fma(p.y, 311.7, repro_mul(p.x, 127.1));
  return fract(repro_mul(reproducibleSin(s), 43758.5453123));
}

fn featuresAt(origin: vec2f) -> vec4f {
  var edge = 0.0;
  if (params.streak.w > 0.5) {
    let n = u32(params.hdr.y);
    var taps = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
    for (var k = 0u; k < 2u * n; k = k + 1u) {
      let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), k < n);
      let dir = select(1.0, -1.0, (k % n) == 0u);
      taps[min(k, 3u)] = movesLuma(texelAt(origin + axis * dir).rgb);
    }
    edge = clamp(length(vec2f(taps[0] - taps[1], taps[2] - taps[3])) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(texelAt(origin).rgb, edge);
}

// The block under p: the coarse block, or its quarter where the block holds
// detail; its size in output and in picture pixels.
struct BlockPlace {
  cell: vec2f,
  size: f32,
  sizeSrc: f32,
}

// Whether the coarse block holds detail enough to split 2 x 2.
fn blockSplits(coarse: vec2f) -> bool {
  if (!(params.grid.y > 0.5)) { return false; }
  let bsSrc = params.src.z;
  let n = u32(params.hdr.y);
  let c = (coarse + 0.5) * bsSrc;
  var lo = 1e9;
  var hi = -1e9;
  for (var k = 0u; k < n * n; k = k + 1u) {
    let q = vec2f(f32(k % n), f32(k / n)) * 2.0 - 1.0;
    let v = toneValue(relativeLuminance(sampleCell(c + q * (bsSrc / 4.0), bsSrc / 2.0).rgb));
    lo = min(lo, v);
    hi = max(hi, v);
  }
  return hi - lo > params.grid.z;
}

fn blockPlace(p: vec2f) -> BlockPlace {
  let bs = params.grid.x;
  let coarse = floor(p / bs);
  var place = BlockPlace(coarse, bs, params.src.z);
  if (blockSplits(coarse)) {
    place.size = bs / 2.0;
    place.sizeSrc = params.src.z / 2.0;
    place.cell = floor(p / place.size);
  }
  return place;
}

// The picture centre of a placed cell of `sizeSrc` picture pixels.
fn blockSourceCentre(cell: vec2f, sizeSrc: f32) -> vec2f {
  return clamp((cell + 0.5) * sizeSrc, vec2f(0.0), params.src.xy - 1.0);
}

// A placed block and its sampled mean colour and coverage.
struct BlockSample {
  place: BlockPlace,
  sampled: vec4f,
}

// The block under p and its sample, worked out where p lies.
fn blockSampleInPlace(p: vec2f) -> BlockSample {
  let place = blockPlace(p);
  return BlockSample(place, sampleCell(blockSourceCentre(place.cell, place.sizeSrc), place.sizeSrc));
}
