// Glass dispersion: the subject, found by a tone mask, rebuilt as glass
// (voxel blocks or horizontal slices) that magnifies and disperses what is
// behind it, with shards blown sideways over three parallax layers and a
// few sparkles; the background is darkened. GLASS_SCALE_ONE is the program
// for a source of the output's size. fs_glassShards fills the shard table:
// per layer and source cell the search can read, its birth and hashes,
// which every pixel of the cell's streak would otherwise work out again;
// fs_glassReach then marks, per cell, the search steps whose shard can
// cover it. fs_glassSource fills the document picture: the source's
// sample at each document pixel, which every read of that pixel would
// otherwise blend from four texels again. Above
// pixel scale 1 a look is the same for every fragment of a document pixel:
// fs_glassDispersion then draws each document pixel's look once into the
// look picture, and the output reads it (fs_glassShow, a small program,
// where every fragment's document pixel is in the picture).
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/movesTaps.wgsl"
//! import "shared/wgsl/lowestBit.wgsl"

const GLASS_SCALE_ONE: bool = false;
const GLASS_TAU = 6.28318530718;

struct GlassParams {
  bg: vec4f,
  resolution: vec2f,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  blockScale: f32,
  density: f32,
  maskThreshold: f32,
  streak: f32,
  scatter: f32,
  refraction: f32,
  glossiness: f32,
  rainbowSheen: f32,
  sparkleSeed: f32,
  sizeVar: f32,
  directionSign: f32,
  subjectStyle: f32,
  baseBrightness: f32,
  subjectBoxSize: f32,
  dotBrightness: f32,
  hiGlass: f32,
  midGlass: f32,
  loGlass: f32,
  emissiveGain: f32,
  blockScroll: f32,
  needsEdge: f32,
  pixelScale: f32,
  voxelScroll: f32,
  sliceScroll: f32,
  sparkleHueScroll: f32,
  shards: f32,
}

@group(0) @binding(0) var<uniform> params: GlassParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
// The shard table (2 texels per cell, a band of rows per layer); 1 x 1
// while it is drawn, and where it would be too large: the search then works
// the cells out itself.
@group(0) @binding(3) var shards: texture_storage_2d<rgba32float, read>;
// The document picture (the sample at each document pixel from (0, 0)
// on); 1 x 1 at pixel scale 1 and below, while it is drawn and where it
// would be too large: reads past it sample the source themselves.
@group(0) @binding(4) var docs: texture_storage_2d<rgba32float, read>;
// The look picture (each document pixel's look, from (0, 0) on, as the
// output stores it); 1 x 1 where there is none: every fragment works its
// look out. While the picture is drawn a 1 x 2 stand-in is bound: each
// fragment is then a document pixel.
@group(0) @binding(5) var looks: texture_2d<f32>;
// The reach table (per layer and cell, the steps of the search whose shard
// can cover some point of the cell, bit i - 1 for step i); 1 x 1 while it
// is drawn, where there is no shard table, while its program is not ready
// and in a node built without it: every step is searched.
@group(0) @binding(6) var reach: texture_storage_2d<r32float, read>;

// Pixel scale where the canvas program multiplies by it; 1 in the
// scale-one program.
fn zoomScale() -> f32 {
  return select(params.pixelScale, 1.0, GLASS_SCALE_ONE);
}

fn divided(a: vec2f, b: vec2f) -> vec2f {
  return vec2f(exact_div(a.x, b.x), exact_div(a.y, b.y));
}

// The document pixel of output position p: p / ps rounded. Each lane is
// rounded on its own, so a pair of columns rounds as two positions would.
fn docPixel(p: vec2f) -> vec2f {
  // At pixel scale 1 the refined division is p itself: skip its fused steps.
  if (params.pixelScale != 1.0) {
    return exact_div_round_moderate(p, vec2f(params.pixelScale));
  }
  return round(p);
}

// The source at output position p: the document pixel p / ps.
fn srcAt(p: vec2f) -> vec4f {
  return srcPixel(docPixel(p));
}

// The source at a document pixel.
fn srcPixel(pixel: vec2f) -> vec4f {
  let drawn = vec2f(textureDimensions(docs));
  if (drawn.x > 1.0 && all(pixel >= vec2f(0.0)) && all(pixel < drawn)) {
    return textureLoad(docs, vec2i(wholeToU32x2(pixel)));
  }
  return documentSampleTexels(src, pixel, srcScale());
}

// The raster scale srcPixel samples the source at past the document picture.
fn srcScale() -> f32 {
  let sized = all(vec2f(textureDimensions(src)) == params.resolution);
  return select(1.0, params.pixelScale, sized || GLASS_SCALE_ONE);
}

// Whether srcPixel is the source's texel at each lane's own clamped
// coordinate: no document picture, a scale of 1.
fn srcPerLane() -> bool {
  return textureDimensions(docs).x <= 1u && srcScale() == 1.0;
}

// The document picture of the scale-one program: the source's sample at
// document pixel (x, y).
@fragment
fn fs_glassSource(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return documentSampleTexels(src, floor(fragPos.xy), params.pixelScale);
}

// Every step the moderate fused one, the sine's the held one: pixel and
// cell coordinates, seeds and sines rarely leave their range, and each
// rounds as exact_fma does either way.
fn glassHash(x: f32, y: f32, seed: f32) -> f32 {
  let s = exact_fma_moderate(seed, 37.719, exact_fma_moderate(x, 12.9898, exact_fma_moderate(y, 78.233, 0.0)));
  let v = exact_fma_moderate(repro_sin_held(s), 43758.5453, 0.0);
  return v - floor(v);
}

fn toneOf(l: f32) -> f32 {
  return signalTone(l, vec3f(params.brightness, params.contrast, params.gamma));
}

// (hi, mid, lo) weights of a toned value.
fn toneWeights(t: f32) -> vec3f {
  let hi = smoothstep(0.52, 0.82, t);
  let lo = 1.0 - smoothstep(0.18, 0.48, t);
  return vec3f(hi, clamp(1.0 - hi - lo, 0.0, 1.0), lo);
}

fn spectral(t: f32) -> vec3f {
  return 0.5 + 0.5 * cos(GLASS_TAU * (t + vec3f(0.0, 0.33, 0.67)));
}

// The five taps of a frosted sample, each split into R, G and B reads, from
// one read site. A split tap reads its column less d, as it is and plus d on
// one row: its document pixels come from two roundings (each lane rounds on
// its own). The taps at p + (b, -b) and p - (b, -b) lie on the columns and
// rows of those at p + (b, b) and p - (b, b) (x - (-b) is x + b): only the
// columns and rows p, p + b and p - b are rounded.
fn frosted(p: vec2f, d: f32, b: f32) -> vec3f {
  let taps = select(1u, 5u, b > 0.05);
  let reads = select(1u, 3u, d > 0.01);
  // Column j's document x, its row's document y, and its sides.
  var xs = vec3f(0.0);
  var ys = vec3f(0.0);
  var lefts = vec3f(0.0);
  var rights = vec3f(0.0);
  // Where srcPixel is a texel per lane, the reads' texels worked out once:
  // per column the left, middle and right one, per row the middle one (held
  // in vectors: an array indexed by the loops costs far more).
  let perLane = srcPerLane();
  let last = vec2f(textureDimensions(src) - 1u);
  var texelLefts = vec3u(0u);
  var texelXs = vec3u(0u);
  var texelRights = vec3u(0u);
  var texelYs = vec3u(0u);
  for (var j = 0u; j < opaque_count(select(1u, 3u, taps == 5u)); j = j + 1u) {
    var at = p;
    if (j == 1u) { at = p + vec2f(b, b); }
    if (j == 2u) { at = p - vec2f(b, b); }
    let centre = docPixel(at);
    xs[j] = centre.x;
    ys[j] = centre.y;
    if (reads == 3u) {
      let sides = docPixel(vec2f(at.x - d, at.x + d));
      lefts[j] = sides.x;
      rights[j] = sides.y;
    }
    if (perLane) {
      // The pixels the reads below take, lane by lane.
      let mid = centre + vec2f(0.0 * d);
      let xy = wholeTexels(select(centre, mid, reads == 3u), last);
      texelXs[j] = xy.x;
      texelYs[j] = xy.y;
      if (reads == 3u) {
        let sides = wholeTexels(vec2f(lefts[j], rights[j]), last.xx);
        texelLefts[j] = sides.x;
        texelRights[j] = sides.y;
      }
    }
  }
  var sum = vec3f(0.0);
  for (var tap = 0u; tap < opaque_count(taps); tap = tap + 1u) {
    // Taps 3 and 4 on the columns 1 and 2, the rows 2 and 1.
    let column = select(tap, tap - 2u, tap > 2u);
    let row = select(tap, 5u - tap, tap > 2u);
    let weight = select(1.0, 2.0, tap == 0u && taps == 5u);
    let centre = vec2f(xs[column], ys[row]);
    // One read site: R from the left, G from the middle, B from the right.
    for (var channel = 0u; channel < opaque_count(reads); channel = channel + 1u) {
      var c = vec3f(0.0);
      if (perLane) {
        let x = select(select(texelRights[column], texelXs[column], channel == 1u), texelLefts[column], channel == 0u);
        c = textureLoad(src, vec2u(select(texelXs[column], x, reads == 3u), texelYs[row])).rgb;
      } else {
        // Plus 0 * d: an infinite split reads no row, as at + (k, 0) * d would.
        let mid = centre + vec2f(0.0 * d);
        var pixel = centre;
        if (reads == 3u) {
          pixel = vec2f(select(select(rights[column], mid.x, channel == 1u), lefts[column], channel == 0u), mid.y);
        }
        c = srcPixel(pixel).rgb;
      }
      sum = sum + select(c, select(vec3f(0.0), c, vec3u(channel) == vec3u(0u, 1u, 2u)), reads == 3u) * weight;
    }
  }
  return select(sum, sum / 6.0, taps == 5u);
}

fn maskValue(p: vec2f) -> f32 {
  return maskOf(srcAt(p));
}

// The mask value of the source colour s.
fn maskOf(s: vec4f) -> f32 {
  if (s.a < 10.0 / 255.0) {
    return 0.0;
  }
  let t = params.maskThreshold;
  let away = smoothstep(t - 0.04, t + 0.04, clamp(distance(s.rgb, params.bg.rgb) / 1.732, 0.0, 1.0));
  let w = toneWeights(toneOf(signalLuma(s.rgb)));
  return away * (w.x * params.hiGlass + w.y * params.midGlass + w.z * params.loGlass);
}

fn bevelOf(local: vec2f, edge: f32, start: f32, rule: f32, up: f32, down: f32) -> f32 {
  if (edge <= start) {
    return 0.0;
  }
  let lit = (local.x < 0.5 && local.y < 0.5) || local.x < rule || local.y < rule;
  return smoothstep(start, 0.98, edge) * select(down, up, lit);
}

// Where a shard of `layer` covers p: its block-local position, offset from
// its centre, size decay, travel fraction, birth and source cell.
struct ShardHit {
  ok: bool,
  local: vec2f,
  dxy: vec2f,
  decay: f32,
  f: f32,
  birth: f32,
  cell: vec2f,
}

// The shape of `layer`'s shards: cell height and width against the block
// scale, steps against the streak, travel.
fn shardShape(layer: u32) -> vec4f {
  var shape = vec4f(1.0, 2.0, 1.0, 1.0);
  if (layer == 0u) { shape = vec4f(1.5, 3.5, 0.75, 0.8); }
  if (layer == 2u) { shape = vec4f(0.55, 1.4, 1.35, 1.5); }
  return shape;
}

fn shardCellSize(shape: vec4f) -> vec2f {
  let ch = params.blockScale * shape.x;
  return vec2f(ch * shape.y, ch);
}

// The shard born in source cell (sx, cy) of `layer`, centred at sc: its
// birth and its hashes (emit, jitter x, jitter y, speed, scatter y, size);
// a birth of -1 where none is born.
struct ShardBirth {
  birth: f32,
  h: array<f32, 6>,
}

fn shardBirth(sx: f32, cy: f32, sc: vec2f, layer: u32) -> ShardBirth {
  var out = ShardBirth(-1.0, array<f32, 6>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0));
  // The birth first (no hash where nothing is born), then the hashes.
  let birth = maskValue(sc);
  if (birth <= 0.02) { return out; }
  let seed = f32(layer) * 47.91;
  var h = array<f32, 6>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  var born = true;
  for (var k = 0u; k < opaque_count(6u); k = k + 1u) {
    let offsets = array<f32, 6>(1.25, 2.56, 3.87, 5.18, 6.49, 7.82);
    h[k] = glassHash(sx, cy, seed + offsets[k]);
    if (k == 0u && h[0] < 1.0 - params.density * birth) {
      born = false;
      break;
    }
  }
  if (born) { out = ShardBirth(birth, h); }
  return out;
}

// The rows of one layer's band in the table: enough for the smallest cells
// (layer 2). The node makes the table at least three bands high and twice
// as many columns wide as layer 2 has cells across.
fn shardRows() -> i32 {
  return i32(ceil(params.resolution.y / shardCellSize(shardShape(2u)).y)) + 2;
}

// The shard of search step i for `cell` of `layer` (whose band of the table
// starts at row `band`): its source column, its centre and its birth, -1
// where the centre is off the picture or no shard is born; read from the
// shard table where `table`, else worked out.
struct ShardStep {
  sx: f32,
  sc: vec2f,
  b: ShardBirth,
}

fn shardStep(cell: vec2f, i: i32, layer: u32, band: i32, cellSize: vec2f, table: bool) -> ShardStep {
  let res = params.resolution;
  let sx = cell.x - params.directionSign * f32(i);
  let sc = (vec2f(sx, cell.y) + 0.5) * cellSize;
  var out = ShardStep(sx, sc, ShardBirth(-1.0, array<f32, 6>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0)));
  if (sc.x < 0.0 || sc.y < 0.0 || sc.x >= res.x || sc.y >= res.y) { return out; }
  if (!table) {
    out.b = shardBirth(sx, cell.y, sc, layer);
    return out;
  }
  // The second texel only where a shard is born.
  let at = vec2i(wholeToU32x2(vec2f(sx, cell.y))) * vec2i(2, 1) + vec2i(0, band);
  let t0 = textureLoad(shards, at);
  if (t0.x < 0.0) { return out; }
  let t1 = textureLoad(shards, at + vec2i(1, 0));
  out.b = ShardBirth(t0.x, array<f32, 6>(0.0, t0.y, t0.z, t0.w, t1.x, t1.y));
  return out;
}

@fragment
fn fs_glassShards(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let t = vec2i(floor(fragPos.xy));
  let layer = u32(clamp(t.y / max(shardRows(), 1), 0, 2));
  let cx = f32(t.x / 2);
  let cy = f32(t.y - i32(layer) * shardRows());
  let cellSize = shardCellSize(shardShape(layer));
  let sc = (vec2f(cx, cy) + 0.5) * cellSize;
  // The search reads no cell whose centre is off the picture (most of the
  // larger layers' bands): none a cell past it is worked out. An infinite
  // cell size skips cell 0 too, which a NaN cell coordinate reads: its
  // shard centre is NaN there and covers nothing either way.
  if (any(sc >= params.resolution + cellSize)) {
    return vec4f(-1.0, 0.0, 0.0, 0.0);
  }
  let b = shardBirth(cx, cy, sc, layer);
  if ((t.x & 1) == 0) {
    return vec4f(b.birth, b.h[1], b.h[2], b.h[3]);
  }
  return vec4f(b.h[4], b.h[5], 0.0, 0.0);
}

// The search's last step for `shape`: steps along the streak, at most 24.
fn shardSteps(shape: vec4f) -> f32 {
  return floor(max(1.0, params.streak) * shape.z);
}

// The shard of search step i from source centre sc with hashes h, for a
// vertical travel scaled by zoom: its centre, its block's size, the step's
// place along the streak and the decay there.
struct ShardBlock {
  centre: vec2f,
  size: vec2f,
  f: f32,
  decay: f32,
}

fn shardBlock(i: i32, sc: vec2f, h: array<f32, 6>, shape: vec4f, zoom: f32) -> ShardBlock {
  let cellSize = shardCellSize(shape);
  let f = f32(i) / shardSteps(shape);
  let travel = f32(i) * cellSize.x * (1.0 + 0.15 * h[3] * shape.w);
  let vertical = (h[4] - 0.5) * params.scatter * 110.0 * zoom * f;
  let centre = sc + vec2f(params.directionSign * travel, vertical) + vec2f(h[1] - 0.5, h[2] - 0.5) * cellSize * 0.15;
  let decay = 1.0 - 0.45 * f;
  let gain = 1.0 + params.sizeVar * (h[5] - 0.5);
  return ShardBlock(centre, vec2f(cellSize.x * 0.85, cellSize.y * 0.75) * gain * decay, f, decay);
}

// The search steps of `layer` whose shard can cover some point of `cell`,
// bit i - 1 for step i: from the reach table where it holds the cell, else
// every step up to `last`.
fn shardReach(cell: vec2f, layer: u32, last: i32) -> u32 {
  let rows = shardRows();
  let held = vec2f(textureDimensions(reach));
  if (held.x > 1.0 && all(cell >= vec2f(0.0)) && cell.x < held.x && cell.y < f32(rows)) {
    let v = textureLoad(reach, vec2i(wholeToU32x2(cell)) + vec2i(0, i32(layer) * rows)).x;
    // Bits below 2^24: bit 23 on its own, the rest below 2^23 through wholeToU32.
    let top = v >= 8388608.0;
    return wholeToU32(select(v, v - 8388608.0, top)) | select(0u, 0x800000u, top);
  }
  return select(0u, (2u << u32(last - 1)) - 1u, last > 0);
}

// The reach table: per layer and cell the steps whose born shard's block
// comes within a margin of the cell, at either vertical scale (ps and 1)
// the programs give the travel. Read from the shard table.
@fragment
fn fs_glassReach(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let t = vec2i(floor(fragPos.xy));
  let rows = shardRows();
  let layer = u32(clamp(t.y / max(rows, 1), 0, 2));
  let cell = vec2f(f32(t.x), f32(t.y - i32(layer) * rows));
  let shape = shardShape(layer);
  let cellSize = shardCellSize(shape);
  let lo = cell * cellSize;
  let hi = (cell + 1.0) * cellSize;
  let last = i32(min(24.0, shardSteps(shape)));
  var bits = 0u;
  for (var i = 1; i <= last; i = i + 1) {
    let s = shardStep(cell, i, layer, i32(layer) * rows, cellSize, true);
    if (s.b.birth < 0.0) { continue; }
    for (var k = 0u; k < 2u; k = k + 1u) {
      let b = shardBlock(i, s.sc, s.b.h, shape, select(params.pixelScale, 1.0, k == 1u));
      let half = b.size / 2.0;
      let margin = 1.0 + (abs(lo) + abs(hi) + abs(b.centre) + abs(b.size)) * 0.0001;
      let apart = (b.centre + half + margin < lo) | (b.centre - half - margin > hi);
      if (!any(apart)) {
        bits = bits | (1u << u32(i - 1));
      }
    }
  }
  return vec4f(f32(bits), 0.0, 0.0, 0.0);
}

fn shardFind(p: vec2f, layer: u32) -> ShardHit {
  let shape = shardShape(layer);
  let cellSize = shardCellSize(shape);
  let cell = exact_div_floor_moderate(p, cellSize);
  let last = i32(min(24.0, shardSteps(shape)));
  let table = textureDimensions(shards).x > 1u;
  let band = i32(layer) * shardRows();
  // Only the steps whose shard can reach the cell, in order.
  for (var left = shardReach(cell, layer, last); left != 0u; left = left & (left - 1u)) {
    let i = i32(lowestBit(left)) + 1;
    let s = shardStep(cell, i, layer, band, cellSize, table);
    if (s.b.birth < 0.0) { continue; }
    let shard = shardBlock(i, s.sc, s.b.h, shape, zoomScale());
    let block = shard.size;
    let dxy = p - shard.centre;
    if (!(abs(dxy.x) < block.x / 2.0 && abs(dxy.y) < block.y / 2.0)) { continue; }
    return ShardHit(true, dxy / block + 0.5, dxy, shard.decay, shard.f, s.b.birth, vec2f(s.sx, cell.y));
  }
  return ShardHit(false, vec2f(0.0), vec2f(0.0), 0.0, 0.0, 0.0, vec2f(0.0));
}

struct Shaded {
  rgb: vec3f,
  light: vec3f,
  a: f32,
}

fn shade(p: vec2f) -> Shaded {
  let raw = srcAt(p);
  var out = raw.rgb * params.baseBrightness;
  var light = vec3f(0.0);
  let gloss = params.glossiness;
  let r = params.refraction;
  let voxel = params.subjectStyle > 0.5;
  let v = params.blockScale * params.subjectBoxSize;
  let cell = exact_div_floor_moderate(p, vec2f(v));
  // The slice and the place in it, for slices only.
  let sh = params.blockScale * 0.4;
  var q = 0.0;
  if (!voxel) { q = exact_div(p.y, sh); }
  let slice = floor(q);
  var dot = p;
  if (!GLASS_SCALE_ONE) { dot = divided(p, vec2f(params.pixelScale)); }
  // The block jitter (voxels) or the slice shift, then the sparkle roll,
  // through one hash site.
  // Without scatter the jitter and shift are nothing: no hash for them.
  var h = vec3f(0.5, 0.5, 0.0);
  for (var k = select(0u, 2u, params.scatter == 0.0); k < opaque_count(3u); k = k + 1u) {
    var at = vec3f(cell, select(14.93, 28.17, k == 1u));
    if (!voxel) { at = vec3f(0.0, slice, 35.82); }
    if (k == 2u) { at = vec3f(floor(dot), params.sparkleSeed); }
    h[k] = glassHash(at.x, at.y, at.z);
  }
  let cc = (cell + 0.5) * v;
  let bc = cc + (h.xy - 0.5) * v * params.scatter * 1.5;
  let sp = vec2f(p.x - (h.x - 0.5) * params.blockScale * params.scatter * 2.2, p.y);
  // The mask under the glass, then at the pixel (from its colour, read
  // above), through one mask site.
  var masks = vec2f(0.0);
  for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
    var s = raw;
    if (k == 0u) { s = srcAt(select(sp, cc, voxel)); }
    masks[k] = maskOf(s);
  }
  let local = (p - bc) / v + 0.5;
  let ly = fract(q);
  var subject = masks.x > 0.02;
  if (voxel) {
    subject = subject && abs(p.x - bc.x) < 0.46 * v && abs(p.y - bc.y) < 0.46 * v;
  }
  let m = masks.y;
  let edge = max(abs(local.x - 0.5), abs(local.y - 0.5)) * 2.0;
  let across = abs(ly - 0.5) * 2.0;
  var cover = 0.0;
  // The subject's glass, then the shard layers in order, through one frosted
  // sample site.
  let layers = u32(max(params.shards, 0.0));
  for (var item = 0u; item < opaque_count(1u + layers); item = item + 1u) {
    var hit = ShardHit(subject, local, vec2f(0.0), 1.0, 0.0, 0.0, cell);
    var at = p - (local - 0.5) * 2.0 * r * 24.0 * zoomScale();
    var split = r * 3.5 * zoomScale();
    var blur = params.blockScale * 0.14 * r;
    if (item == 0u && !voxel) {
      at = sp - vec2f(0.0, (ly - 0.5) * 2.0 * r * 10.0 * zoomScale());
      blur = params.blockScale * 0.1 * r;
    }
    if (item > 0u) {
      hit = shardFind(p, item - 1u);
      let lens = (hit.local - 0.5) * 2.0;
      at = p - lens * r * 16.0 * hit.decay * zoomScale() + hit.dxy * r * 0.12 * hit.decay;
      split = r * 4.0 * hit.decay * zoomScale();
      blur = params.blockScale * 0.12 * r * hit.decay;
    }
    if (!hit.ok) { continue; }
    let c = frosted(at, split, blur);
    if (item > 0u) {
      let layer = f32(item - 1u);
      let e = max(abs(hit.local.x - 0.5), abs(hit.local.y - 0.5)) * 2.0;
      let bevel = bevelOf(hit.local, e, 0.82, 0.18, 0.5, -0.4);
      let glow = smoothstep(0.58, 0.82, e) * (1.0 - smoothstep(0.82, 0.98, e)) * 0.28 * gloss;
      let t = hit.cell.x * 0.15 + hit.cell.y * 0.09 + params.blockScroll + layer * 0.7;
      var rgb = c * (1.0 + (spectral(t + hit.local.x * 0.3) - 0.5) * params.rainbowSheen * 0.5 * hit.decay);
      rgb = rgb + (bevel + glow) * gloss * 1.3 + 0.2 * gloss * hit.decay;
      let a = clamp((1.0 - 0.85 * hit.f) * (0.45 + 0.55 * params.density * hit.birth), 0.0, 1.0);
      if (a > 0.0) {
        out = mix(out, rgb, a);
        light = mix(light, clamp(rgb, vec3f(0.0), vec3f(1.0)), a);
        cover = max(cover, clamp(a, 0.0, 1.0));
      }
      continue;
    }
    let t = toneOf(signalLuma(c));
    let w = toneWeights(t);
    var glass = vec3f(0.0);
    if (voxel) {
      let bevel = bevelOf(local, edge, 0.78, 0.16, 0.55, -0.45);
      let glow = smoothstep(0.55, 0.78, edge) * (1.0 - smoothstep(0.78, 0.98, edge)) * 0.32 * gloss;
      let drop = smoothstep(0.92, 1.0, edge) * 0.42;
      let tint = 1.0 + (spectral(cell.x * 0.17 + cell.y * 0.13 + params.voxelScroll) - 0.5) * params.rainbowSheen * 0.55;
      let low = c * 0.12 + 0.02 + bevel * gloss * 0.3;
      let high = c * tint + (bevel + glow) * gloss * 1.4;
      let mid = mix(low, high, t) + glow;
      glass = (w.x * high * params.hiGlass + w.y * mid * params.midGlass + w.z * low * params.loGlass) * (1.0 - drop) +
              (1.0 - distance(local, vec2f(0.5))) * 0.22 * gloss;
    } else {
      var bevel = 0.0;
      if (across > 0.72) {
        bevel = smoothstep(0.72, 0.95, across) * select(-0.25, 0.30, ly < 0.2);
      }
      let sx = select(exact_div(sp.x, params.pixelScale), sp.x, GLASS_SCALE_ONE);
      let tint = 1.0 + (spectral(sx * 0.005 + slice * 0.22 + params.sliceScroll) - 0.5) * params.rainbowSheen * 0.5;
      let low = c * 0.15 + 0.02 + bevel * gloss * 0.2;
      let high = c * tint + bevel * gloss * 1.3;
      let mid = mix(low, high, t);
      glass = w.x * high * params.hiGlass + w.y * mid * params.midGlass + w.z * low * params.loGlass;
    }
    let coverage = clamp(m, 0.0, 1.0);
    out = mix(out, glass, coverage);
    light = mix(light, clamp(glass, vec3f(0.0), vec3f(1.0)), coverage);
    if (m > 0.02 && params.dotBrightness > 0.01 && h.z > mix(0.999, 0.985, gloss)) {
      let hue = spectral(dot.x * 0.015 + dot.y * 0.01 + params.sparkleHueScroll);
      let colour = mix(vec3f(1.0, 0.98, 0.94), hue, params.rainbowSheen * 0.65);
      let k = params.dotBrightness * 0.85;
      out = mix(out, colour, k);
      light = mix(light, clamp(colour, vec3f(0.0), vec3f(1.0)), k);
    }
  }
  let ra = clamp(raw.a, 0.0, 1.0);
  return Shaded(out, light, max(max(params.bg.a * ra, ra), cover));
}

// The moves features at p: its colour and, when the moves need it, the
// edge strength from the four neighbours a (canvas) pixel away, through one
// read site.
fn features(p: vec2f) -> vec4f {
  var taps = movesTaps(params.needsEdge);
  for (var k = 0u; k < opaque_count(taps.reads); k = k + 1u) {
    movesTake(&taps, k, srcAt(movesTapAt(p, params.resolution, zoomScale(), k)).rgb);
  }
  return movesTapsFeatures(taps);
}

// The document pixel the refined q / ps falls in.
fn lookCell(q: vec2f) -> vec2f {
  return exact_div_floor(q, vec2f(params.pixelScale));
}

// The look at q, or with `cells` at the document pixel floor(q); read from
// the look picture where it is drawn (its texel went through the caller's
// mean of one look already, which gives it again).
fn look(q: vec2f, cells: bool) -> vec4f {
  let ps = params.pixelScale;
  let res = params.resolution;
  // At pixel scale 1 the refined division is q itself: skip its fused steps.
  var cell = floor(q);
  if (ps != 1.0 && !cells) {
    cell = lookCell(q);
  }
  let drawn = textureDimensions(looks);
  if (drawn.x > 1u && all(cell >= vec2f(0.0)) && all(cell < vec2f(drawn))) {
    return textureLoad(looks, vec2i(wholeToU32x2(cell)), 0);
  }
  let frag = (cell + 0.5) * ps;
  let movesOn = movesActive(moves);
  var p = frag;
  // The features at the fragment (for the shift), then at the shifted point.
  var at = array<vec4f, 2>(vec4f(0.0), vec4f(0.0));
  if (movesOn) {
    for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
      at[k] = features(p);
      if (k == 0u) {
        p = frag - movesOffset(moves, at[0], frag / max(res, vec2f(1.0)), params.blockScale, res);
      }
    }
  }
  let s = shade(p);
  if (s.a <= 0.001) {
    return vec4f(0.0);
  }
  var colour = clamp(s.rgb, vec3f(0.0), vec3f(1.0));
  if (movesOn) {
    let lum = signalLuma(colour);
    let moved = movesSizeFactor(moves, at[1], lum, p / res);
    colour = clamp(colour + (moved - lum), vec3f(0.0), vec3f(1.0));
  }
  colour = colour + s.light * (max(params.emissiveGain, 0.0) - 1.0);
  return vec4f(max(colour, vec3f(0.0)), s.a);
}

// Below a pixel scale of 1 the mean of n x n looks; one look (n = 1, at the
// fragment itself) otherwise.
@fragment
fn fs_glassDispersion(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let ps = params.pixelScale;
  let drawn = textureDimensions(looks);
  let cells = drawn.x == 1u && drawn.y == 2u;
  var n = 1u;
  if (!(ps >= 1.0)) {
    n = u32(min(4.0, ceil(1.0 / ps)));
  }
  var sum = vec4f(0.0);
  for (var k = 0u; k < n * n; k = k + 1u) {
    sum = sum + look(fragPos.xy + (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5, cells);
  }
  return sum / f32(n * n);
}

// The output from a look picture that holds every document pixel the
// output's fragments fall in (the node uses it only there): each fragment
// is its document pixel's look, as fs_glassDispersion reads it.
@fragment
fn fs_glassShow(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cell = lookCell(fragPos.xy);
  let last = vec2f(textureDimensions(looks)) - 1.0;
  // Plus a zero out of the compiler's sight, as the mean of one look adds.
  // The clamp only keeps the read in the picture: no cell falls past it.
  return opq4(vec4f(0.0)) + textureLoad(looks, vec2i(wholeTexels(cell, last)), 0);
}
