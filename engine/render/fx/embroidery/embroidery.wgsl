// Embroidery fabric: one fragment per output pixel. Every stroke that can
// reach the pixel (stitches of the cells around it, loose threads of the
// mask walk, the border loops) is a distance field; the nearest edge wins,
// laid over the ground yarn with its soft shadow. EMBROIDERY_CANVAS reads
// the source as the document canvas at its own size.
//! import "fx/embroidery/embroideryShared.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

const EMBROIDERY_CANVAS: bool = false;
const TAU = 6.283185307179586;
const MISS = 1e30;

@group(0) @binding(0) var<uniform> params: EmbroideryParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;
@group(0) @binding(3) var<uniform> moves: MovesParams;
@group(0) @binding(4) var<storage, read> threadMasks: array<u32>;
@group(0) @binding(5) var<uniform> pinned: vec4u;

// Distance to the centreline, half width, yarn index.
struct Stroke {
  d: f32,
  h: f32,
  yarn: f32,
}

fn miss() -> Stroke {
  return Stroke(MISS, 0.0, 0.0);
}

fn yarnNoise(x: f32, y: f32, k: f32) -> f32 {
  let z = pinned.x;
  let xy = pin(pin(x * 12.9898, z) + pin(y * 78.233, z), z);
  let s = reproducibleSin(pin(k * 37.719, z) + xy);
  return fract(pin(s * 43758.5453, z));
}

// The nearer edge keeps the geometry; the yarn changes only for an edge
// nearer by a whole 1/4096.
fn strokeNearer(a: Stroke, b: Stroke) -> Stroke {
  let ea = a.d - a.h;
  let eb = b.d - b.h;
  var out = a;
  if (eb < ea) {
    out = Stroke(b.d, b.h, a.yarn);
  }
  if (round(4096.0 * eb) < round(4096.0 * ea)) {
    out.yarn = b.yarn;
  }
  return out;
}

fn segment(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let z = pinned.x;
  let pa = vec2f(pin(p.x - a.x, z), pin(p.y - a.y, z));
  let ba = vec2f(pin(b.x - a.x, z), pin(b.y - a.y, z));
  let len2 = pin(dot(ba, ba), z);
  var t = 0.0;
  if (len2 > 0.0) {
    t = clamp(pin(dot(pa, ba), z) / len2, 0.0, 1.0);
  }
  return length(pa - ba * t);
}

fn cubicAt(p0: vec2f, p1: vec2f, p2: vec2f, p3: vec2f, t: f32) -> vec2f {
  let z = pinned.x;
  let u = 1.0 - t;
  let w0 = pin(u * u * u, z);
  let w1 = pin(3.0 * u * u * t, z);
  let w2 = pin(3.0 * u * t * t, z);
  let w3 = pin(t * t * t, z);
  return p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

fn cubic(p: vec2f, p0: vec2f, p1: vec2f, p2: vec2f, p3: vec2f, steps: u32) -> f32 {
  var best = MISS;
  var prev = p0;
  for (var i = 1u; i <= steps; i = i + 1u) {
    let next = cubicAt(p0, p1, p2, p3, f32(i) / f32(steps));
    best = min(best, segment(p, prev, next));
    prev = next;
  }
  return best;
}

fn inChart(c: vec2i) -> bool {
  return c.x >= 0 && c.y >= 0 && c.x < i32(params.grid.x) && c.y < i32(params.grid.y);
}

fn outSize() -> vec2f {
  return params.size.xy;
}

// The source texel under output point `q`.
fn sourceTexel(q: vec2f) -> vec4f {
  let dims = vec2i(textureDimensions(src));
  if (EMBROIDERY_CANVAS) {
    let s = vec2i(floor(q * vec2f(dims) / outSize()));
    return textureLoad(src, clamp(s, vec2i(0), dims - 1), 0);
  }
  return textureLoad(src, clamp(vec2i(floor(q)), vec2i(0), dims - 1), 0);
}

fn coverage(p: vec2f) -> f32 {
  if (!EMBROIDERY_CANVAS) {
    return sourceTexel(p).a;
  }
  let dims = vec2i(textureDimensions(src));
  let s = p * vec2f(dims) / outSize() - 0.5;
  let i = vec2i(floor(s));
  let f = s - floor(s);
  let hi = dims - 1;
  let a00 = textureLoad(src, clamp(i, vec2i(0), hi), 0).a;
  let a10 = textureLoad(src, clamp(i + vec2i(1, 0), vec2i(0), hi), 0).a;
  let a01 = textureLoad(src, clamp(i + vec2i(0, 1), vec2i(0), hi), 0).a;
  let a11 = textureLoad(src, clamp(i + vec2i(1, 1), vec2i(0), hi), 0).a;
  return mix(mix(a00, a10, f.x), mix(a01, a11, f.x), f.y);
}

fn wiggleScale() -> f32 {
  if (EMBROIDERY_CANVAS) {
    return params.sway.y;
  }
  return 1.0;
}

fn stitch(p: vec2f, c: vec2i) -> Stroke {
  if (!inChart(c)) {
    return miss();
  }
  let texel = textureLoad(cell_tex, c, 0);
  if (texel.a < 10.0 / 255.0) {
    return miss();
  }
  let g = params.grid.z;
  let yarn = round(texel.r);
  let centre = (vec2f(c) + 0.5) * g;
  var scale = 1.0;
  var shift = vec2f(0.0);
  if (movesActive(moves)) {
    let features = movesFeatures(sourceTexel(clamp(centre, vec2f(0.0), outSize() - 1.0)).rgb, 0.0);
    let n = centre / outSize();
    scale = clamp(movesSizeFactor(moves, features, 0.625, n) * 1.6, 0.05, 2.2);
    shift = movesOffset(moves, features, n, g, outSize());
  }
  var wiggle = texel.gb * wiggleScale();
  var lift = vec2f(0.0);
  let a = params.flow.x;
  if (a > 0.0) {
    let phase = params.flow.y;
    let cf = vec2f(c);
    wiggle = wiggle * (1.0 + 0.7 * a * sin(TAU * (phase * params.flow.z + yarnNoise(f32(c.x / 6), f32(c.y / 6), 23.0))));
    let ticks = max(1.0, params.flow.w);
    let ph = yarnNoise(cf.x, cf.y, 41.0);
    let march = phase * ticks + 5.0 * ph;
    let tick = f32(i32(floor(march)) % i32(ticks));
    if (yarnNoise(pin(149.0 * ph, pinned.x), tick, 13.0) < 0.06 * a) {
      lift = vec2f(cos(TAU * ph), sin(TAU * ph)) * (sin(fract(march) * 3.141592653589793) * 0.22 * g * a);
    }
  }
  let at = centre + wiggle + lift + shift;
  var best = miss();
  if (params.grid.w > 0.5) {
    let h = max(0.5, 0.11 * g * scale);
    best = strokeNearer(best, Stroke(segment(p, at - 0.4 * g, at + 0.4 * g), h, yarn));
    best = strokeNearer(best, Stroke(segment(p, at + vec2f(0.4 * g, -0.4 * g), at + vec2f(-0.4 * g, 0.4 * g)), h, yarn));
  } else if (yarn == 2.0) {
    let h = max(0.5, 0.11 * g * scale);
    for (var k = 0u; k < 5u; k = k + 1u) {
      let y = at.y - 0.4 * g + (f32(k) / 4.0) * 0.8 * g;
      best = strokeNearer(best, Stroke(segment(p, vec2f(at.x - 0.55 * g, y), vec2f(at.x + 0.55 * g, y)), h, yarn));
    }
  } else {
    let h = max(0.5, 0.13 * g * scale);
    for (var side = 0u; side < 2u; side = side + 1u) {
      let m = select(1.0, -1.0, side == 0u);
      let p0 = vec2f(at.x + m * 0.35 * g, at.y - 0.45 * g);
      let p1 = vec2f(at.x + m * 0.28 * g, at.y);
      let p2 = vec2f(at.x + m * 0.07 * g, at.y + 0.36 * g);
      let p3 = vec2f(at.x, at.y + 0.45 * g);
      best = strokeNearer(best, Stroke(cubic(p, p0, p1, p2, p3, 8u), h, yarn));
    }
  }
  return best;
}

fn looseThread(p: vec2f, c: vec2i) -> Stroke {
  let cols = i32(params.grid.x);
  let rows = i32(params.grid.y);
  if (!threadGate(cell_tex, c, cols, rows, params.threads.x, 0.0, pinned.x)) {
    return miss();
  }
  let g = params.grid.z;
  let key = vec2f(c);
  let centre = (key + 0.5) * g;
  var len = g * (1.2 + 2.2 * hash2(key, 11.3, pinned.x));
  var angle = TAU * hash2(key, 17.9, pinned.x);
  let a = params.flow.x;
  if (a > 0.0) {
    let swing = TAU * (params.flow.y * params.sway.x + yarnNoise(key.x, key.y, 53.0));
    angle = angle + 0.5 * a * sin(swing);
    len = len * (1.0 + 0.18 * a * cos(swing));
  }
  let yarn = round(textureLoad(cell_tex, c, 0).r);
  let h = max(0.5, 0.08 * g);
  let p1 = centre + 0.6 * len * vec2f(cos(angle), sin(angle));
  let p2 = centre + 1.2 * len * vec2f(cos(angle + 1.2), sin(angle + 1.2));
  let p3 = centre + 1.5 * len * vec2f(cos(angle + 0.6), sin(angle + 0.6));
  var best = Stroke(cubic(p, centre, p1, p2, p3, 12u), h, yarn);
  if (hash2(key, 23.1, pinned.x) > 0.6) {
    let hc = centre + vec2f(hash2(key, 29.5, pinned.x) - 0.5, hash2(key, 31.7, pinned.x) - 0.5) * g;
    best = strokeNearer(best, Stroke(abs(length(p - hc) - 0.35 * g), h, yarn));
  }
  return best;
}

fn border(p: vec2f) -> Stroke {
  let g = params.grid.z;
  let w = params.size.x;
  let hgt = params.size.y;
  var best = miss();
  if (min(min(p.x, p.y), min(w - p.x, hgt - p.y)) > g) {
    return best;
  }
  let sp = params.threads.z;
  let h = max(0.5, 0.1 * g);
  let bx = floor(p.x / sp);
  for (var k = -1; k <= 1; k = k + 1) {
    let x = (bx + f32(k)) * sp;
    if (x < 0.0 || x > w) { continue; }
    best = strokeNearer(best, Stroke(segment(p, vec2f(x, 0.0), vec2f(x + sp / 2.0, 0.8 * g)), h, 2.0));
    best = strokeNearer(best, Stroke(segment(p, vec2f(x, hgt), vec2f(x + sp / 2.0, hgt - 0.8 * g)), h, 2.0));
  }
  let by = floor(p.y / sp);
  for (var k = -1; k <= 1; k = k + 1) {
    let y = (by + f32(k)) * sp;
    if (y < 0.0 || y > hgt) { continue; }
    best = strokeNearer(best, Stroke(segment(p, vec2f(0.0, y), vec2f(0.8 * g, y + sp / 2.0)), h, 2.0));
    best = strokeNearer(best, Stroke(segment(p, vec2f(w, y), vec2f(w - 0.8 * g, y + sp / 2.0)), h, 2.0));
  }
  return best;
}

fn yarnColour(i: f32) -> vec3f {
  if (i < 0.5) { return params.yarn0.rgb; }
  if (i < 1.5) { return params.yarn1.rgb; }
  if (i < 2.5) { return params.yarn2.rgb; }
  return params.yarn3.rgb;
}

@fragment
fn fs(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = fragPos.xy;
  let cover = coverage(p);
  if (cover < 10.0 / 255.0) {
    return vec4f(0.0);
  }
  let g = params.grid.z;
  let cell = vec2i(floor(p / g));
  let reach = 1 + i32(params.threads.w);
  var best = miss();
  for (var dy = -reach; dy <= reach; dy = dy + 1) {
    for (var dx = -reach; dx <= reach; dx = dx + 1) {
      best = strokeNearer(best, stitch(p, cell + vec2i(dx, dy)));
    }
  }
  let radius = i32(params.threads.y);
  let cols = i32(params.grid.x);
  if (cell.x >= 0 && cell.x < cols) {
    for (var dy = -radius; dy <= radius; dy = dy + 1) {
      let r = cell.y + dy;
      if (r < 0 || r >= i32(params.grid.y)) { continue; }
      var bits = threadMasks[u32(r) * u32(cols) + u32(cell.x)];
      while (bits != 0u) {
        let b = i32(countTrailingZeros(bits));
        bits = bits & (bits - 1u);
        best = strokeNearer(best, looseThread(p, vec2i(cell.x + b - radius, r)));
      }
    }
  }
  best = strokeNearer(best, border(p));

  var ink = 0.0;
  var shade = 0.0;
  if (best.h > 0.0) {
    ink = clamp(best.h + 0.5 - best.d, 0.0, 1.0);
    let sigma = params.size.w;
    if (sigma > 0.0) {
      let o = max(0.0, best.d - best.h);
      shade = 0.4 * exp(-(o * o) / (2.0 * sigma * sigma));
    }
  }
  var colour = params.yarn0.rgb;
  colour = mix(colour, vec3f(0.0), shade * (1.0 - ink));
  if (ink > 0.0) {
    colour = mix(colour, yarnColour(best.yarn) * max(params.size.z, 0.0), ink);
  }
  return vec4f(colour, cover);
}
