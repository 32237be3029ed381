// What every drift lines program shares: the parameter block, the storage
// records and the pure steps of the simulation (tone, line mapping, one
// integration step). Functions take the block by value. Every division goes
// through driftDivide; sums that must not be regrouped go through repro_add.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"

struct DriftParams {
  size: vec4f,     // W, H, point count, capacity
  pixelScale: f32,
  sim0: vec4f,     // speed (px/s), min keep, tone floor, span inverse
  sim1: vec4f,     // breakup, zigzag (px), dot step, dot size (px)
  tone: vec4f,     // brightness, contrast, gamma, invert
  flags: vec4f,    // flip, transparent, colour mode, dt (s)
  work: vec4f,     // histogram stride, sample count, spawn count, warm-up
  spare: vec4f,    // emissive gain, concentration, trail (s), bend
  path: vec4f,     // ring centre x, y, ring radius, rows
  cell: vec4f,     // spacing (px), spawn base, loop phase, edge flag
  fg: vec4f,
  bg: vec4f,
  loops: vec4f,    // edge tap count (4)
}

struct PointState {
  x: f32,
  walk: f32,
  speedNoise: f32,
  speedFactor: f32,
  fieldValue: f32,
  fieldShade: f32,
}

struct LineState {
  enabled: atomic<u32>,
  outside: atomic<u32>,
  warmupUpdates: u32,
  order: u32,
}

struct SimulationState {
  autoLo: f32,
  autoHi: f32,
  autoFresh: u32,
  spawnCursor: u32,
  nextOrder: u32,
  pad0: u32,
  pad1: u32,
  pad2: u32,
}

const DRIFT_TAU: f32 = 6.28318530718;

// a / b: a times the reciprocal, corrected once by the residual.
fn driftDivide(a: f32, b: f32) -> f32 {
  let r = 1.0 / b;
  let q = a * r;
  return q + (a - q * b) * r;
}

// The moves edge strength of a luma gradient (dx, dy): its length, the
// square root corrected by one step so every device agrees.
fn driftEdge(dx: f32, dy: f32) -> f32 {
  let v = dx * dx + dy * dy;
  var r = 0.0;
  if (v > 0.0) {
    r = sqrt(v);
    r = r + driftDivide(v - r * r, 2.0 * r);
  }
  return clamp(r * 2.6, 0.0, 1.0);
}

fn driftLuma(c: vec3f) -> f32 {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// Each channel as an 8-bit source would hold it.
fn driftBytes(c: vec3f) -> vec3f {
  return round(clamp(c, vec3f(0.0), vec3f(1.0)) * 255.0);
}

fn driftToneCurve(p: DriftParams, luma: f32) -> f32 {
  var v = clamp(luma, 0.0, 1.0);
  if (p.tone.z != 1.0) {
    v = repro_pow(v, driftDivide(1.0, max(p.tone.z, 0.0001)));
  }
  v = (v - 0.5) * (1.0 + driftDivide(p.tone.y, 100.0)) + 0.5;
  v = repro_add(v, driftDivide(p.tone.x, 100.0));
  return clamp(v, 0.0, 1.0);
}

fn driftToneValue(p: DriftParams, luma: f32) -> f32 {
  let v = driftToneCurve(p, luma);
  return select(v, 1.0 - v, p.tone.w > 0.5);
}

fn driftMapLinePoint(p: DriftParams, x: f32, y: f32) -> vec2f {
  let W = p.size.x;
  let H = p.size.y;
  let u = select(x, W - 1.0 - x, p.flags.x > 0.5);
  let bend = p.spare.w;
  if (bend <= 0.0001) { return vec2f(u, y); }
  let angle = bend * DRIFT_TAU;
  let radius = driftDivide(H, angle);
  let fullRadius = driftDivide(H, DRIFT_TAU);
  let half = W * 0.5;
  let centreX = (half - radius) + bend * (p.path.x - (half - fullRadius));
  let centreY = H * 0.5 + bend * (p.path.y - H * 0.5);
  let straight = radius + (u - half);
  let fullStraight = fullRadius + (u - half);
  let ring = driftDivide(u, max(1.0, W - 1.0)) * p.path.z;
  let curved = straight + bend * (ring - fullStraight);
  let theta = angle * (driftDivide(y, max(1.0, H)) - 0.5);
  return vec2f(centreX + reproducibleSin(theta + 1.5707963267948966) * curved,
               centreY + reproducibleSin(theta) * curved);
}

fn driftRowToOutput(p: DriftParams, y: f32) -> f32 {
  let rows = p.path.w;
  if (rows <= 1.0) { return 0.0; }
  return driftDivide(y, rows - 1.0) * max(0.0, p.size.y - p.pixelScale);
}

// The texel of the document at `pixel` (document pixels) for a texture of
// `texSize`: at scale 1 one load, else the bilinear mix.
fn driftDocumentSample(src: texture_2d<f32>, pixel: vec2f, scale: f32) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  if (scale == 1.0) {
    return textureLoad(src, clamp(vec2i(pixel), vec2i(0), last), 0);
  }
  let q = (pixel + 0.5) * scale - 0.5;
  let a = vec2i(floor(q));
  let f = fract(q);
  let t00 = textureLoad(src, clamp(a, vec2i(0), last), 0);
  let t10 = textureLoad(src, clamp(a + vec2i(1, 0), vec2i(0), last), 0);
  let t01 = textureLoad(src, clamp(a + vec2i(0, 1), vec2i(0), last), 0);
  let t11 = textureLoad(src, clamp(a + vec2i(1, 1), vec2i(0), last), 0);
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

fn driftSampleScale(p: DriftParams, src: texture_2d<f32>) -> f32 {
  return driftDivide(p.pixelScale * f32(textureDimensions(src).x), p.size.x);
}

// Where a point of row y at x reads the picture (output pixels).
fn driftReadPoint(p: DriftParams, x: f32, y: f32, offset: vec2f) -> vec2f {
  let ps = p.pixelScale;
  let lineX = clamp(floor(driftDivide(x, ps)) * ps, 0.0, p.size.x - ps);
  return driftMapLinePoint(p, lineX, driftRowToOutput(p, y)) - offset;
}

fn driftSourceTone(p: DriftParams, src: texture_2d<f32>, at: vec2f) -> f32 {
  let ps = p.pixelScale;
  let pixel = floor(vec2f(driftDivide(at.x, ps), driftDivide(at.y, ps)));
  let c = driftDocumentSample(src, pixel, driftSampleScale(p, src));
  let b = driftBytes(c.rgb);
  return driftToneValue(p, driftLuma(vec3f(driftDivide(b.r, 255.0), driftDivide(b.g, 255.0), driftDivide(b.b, 255.0))));
}

fn driftFieldPoint(p: DriftParams, at: vec2f) -> vec2f {
  return vec2f(driftDivide(at.x, max(1.0, p.size.x)), driftDivide(at.y, max(1.0, p.size.y)));
}

// What remains of the drift speed for a tone n in 0..1.
fn driftDesired(p: DriftParams, n: f32) -> f32 {
  let t = clamp((n - p.sim0.z) * p.sim0.w, 0.0, 1.0);
  let eased = (t * t) * (3.0 - 2.0 * t);
  var drag = eased;
  if (p.spare.y != 1.0) { drag = repro_pow(eased, p.spare.y); }
  let minKeep = p.sim0.y;
  return minKeep + (1.0 - minKeep) * (1.0 - drag);
}

// The speed factor and position after one step of dt seconds at tone n.
fn driftAdvance(p: DriftParams, point: PointState, n: f32, dt: f32) -> PointState {
  return driftAdvanceTo(p, point, driftDesired(p, n), dt);
}

// The same step toward the speed factor `desired`.
fn driftAdvanceTo(p: DriftParams, point: PointState, desired: f32, dt: f32) -> PointState {
  var q = point;
  let trail = p.spare.z;
  if (trail > 0.0 && desired > q.speedFactor) {
    let keep = 1.0 - reproducibleExp(-driftDivide(dt, trail));
    q.speedFactor = q.speedFactor + (desired - q.speedFactor) * keep;
  } else {
    q.speedFactor = desired;
  }
  // dt is a constant in the warm-up: kept opaque so (speed * factor) * dt is not regrouped.
  q.x = q.x + repro_mul(p.sim0.x * q.speedFactor, dt) * (1.0 + q.speedNoise * p.sim1.x);
  return q;
}

// The auto-levelled tone of the picture under a point.
fn driftLevel(p: DriftParams, sim: SimulationState, tone: f32) -> f32 {
  let span = driftDivide(1.0, max(0.05, sim.autoHi - sim.autoLo));
  return clamp((tone - sim.autoLo) * span, 0.0, 1.0);
}
