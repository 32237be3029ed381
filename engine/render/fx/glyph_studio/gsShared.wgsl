// The glyph studio's parameter block and the steps its passes share: the
// soft field read, the brick offset, the ring turn and one reading of the
// source (display colour, tone through the curve, coverage).

struct GsParams {
  frame: vec4f,   // width, height, pixel scale, loop phase
  grid: vec4f,    // cell width, cell height, layout code, big-glyph levels
  origin: vec4f,  // i0, j0, columns, rows
  shift: vec4f,   // drift shift, roll, bend, wave length
  rings: vec4f,   // turn a loop, ring columns, ring rows, samples a side
  soft: vec4f,    // soft width, height, blur step, on
  tone0: vec4f,   // tone source, exposure, contrast, midtones
  tone1: vec4f,   // shadows, highlights, invert, photo colour
  tone2: vec4f,   // edge step, calm level, background cut, top cut
  glyph0: vec4f,  // glyphs in the run, first accent layer, accent glyphs, squash
  glyph1: vec4f,  // glyph size, size by tone, smallest, follow form
  glyph2: vec4f,  // row offset, shuffles a loop, variation, glyph ink
  glyph3: vec4f,  // order, mix up, inks, accents
  fill0: vec4f,   // fills on, from, to, mode
  fill1: vec4f,   // fill ink, gap, corners, solid blocks
  box0: vec4f,    // boxes on, from, to, line
  box1: vec4f,    // inset, box ink, scan lines, line count
  accent: vec4f,  // share, accent-as, emissive gain, paper alpha
  paper: vec4f,
  fillColor: vec4f,
  boxColor: vec4f,
  keyLetter: vec4f,
  inks: array<vec4f, 6>,
  accents: array<vec4f, 3>,
}

@group(0) @binding(0) var<uniform> gs: GsParams;

const GS_TAU: f32 = 6.283185307179586;
const GS_PI: f32 = 3.141592653589793;
const GS_LUMA = vec3f(0.2126, 0.7152, 0.0722);

fn gsLayoutIs(code: f32) -> bool {
  return abs(gs.grid.z - code) < 0.5;
}

// Half a cell width on the odd rows of the brick layout.
fn gsBrick(row: f32) -> f32 {
  if (gsLayoutIs(1.0) && row - 2.0 * floor(row / 2.0) > 0.5) {
    return 0.5 * gs.grid.x;
  }
  return 0.0;
}

// Every ring turns a whole number of its own n cells a loop.
fn gsTurn(n: f32) -> f32 {
  return gs.frame.w * round(gs.rings.x * n / GS_TAU) * GS_TAU / n;
}

// The soft field, bilinear on its texel centres, at raster point p.
fn gsSoftAt(field: texture_2d<f32>, p: vec2f) -> f32 {
  let size = gs.soft.xy;
  let q = clamp(p / gs.frame.xy * size - 0.5, vec2f(0.0), size - 1.0);
  let i = floor(q);
  let f = q - i;
  let top = vec2i(size) - vec2i(1);
  let a = vec2i(i);
  let b = min(a + vec2i(1), top);
  let v00 = textureLoad(field, a, 0).x;
  let v10 = textureLoad(field, vec2i(b.x, a.y), 0).x;
  let v01 = textureLoad(field, vec2i(a.x, b.y), 0).x;
  let v11 = textureLoad(field, b, 0).x;
  return mix(mix(v00, v10, f.x), mix(v01, v11, f.x), f.y);
}

fn gsEncode1(v: f32) -> f32 {
  if (v < 0.0031308) {
    return 12.92 * v;
  }
  return 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

fn gsEncode(c: vec3f) -> vec3f {
  return vec3f(gsEncode1(c.r), gsEncode1(c.g), gsEncode1(c.b));
}

fn gsDecode1(v: f32) -> f32 {
  if (v <= 0.04045) {
    return v / 12.92;
  }
  return pow((v + 0.055) / 1.055, 2.4);
}

fn gsDecode(c: vec3f) -> vec3f {
  return vec3f(gsDecode1(c.r), gsDecode1(c.g), gsDecode1(c.b));
}

fn gsSample(src: texture_2d<f32>, smp: sampler, p: vec2f) -> vec4f {
  let size = gs.frame.xy;
  return textureSampleLevel(src, smp, clamp(p, vec2f(0.5), size - 0.5) / size, 0.0);
}

fn gsShownLuma(src: texture_2d<f32>, smp: sampler, p: vec2f) -> f32 {
  return dot(gsEncode(clamp(gsSample(src, smp, p).rgb, vec3f(0.0), vec3f(1.0))), GS_LUMA);
}

struct GsReading {
  colour: vec3f,
  tone: f32,
  cover: f32,
}

fn gsRead(src: texture_2d<f32>, smp: sampler, p: vec2f) -> GsReading {
  let s = gsSample(src, smp, p);
  let c = gsEncode(clamp(s.rgb, vec3f(0.0), vec3f(1.0)));
  let luma = dot(c, GS_LUMA);
  var l = luma;
  if (gs.tone0.x > 0.5) {
    let e = gs.tone2.x;
    let gx = gsShownLuma(src, smp, p + vec2f(e, 0.0)) - gsShownLuma(src, smp, p - vec2f(e, 0.0));
    let gy = gsShownLuma(src, smp, p + vec2f(0.0, e)) - gsShownLuma(src, smp, p - vec2f(0.0, e));
    let ed = clamp(3.0 * length(vec2f(gx, gy)), 0.0, 1.0);
    if (gs.tone0.x < 1.5) {
      l = ed;
    } else {
      l = clamp(max(0.85 * l, ed), 0.0, 1.0);
    }
  }
  var r: GsReading;
  r.colour = clamp(mix(vec3f(luma), c, gs.tone1.w), vec3f(0.0), vec3f(1.0));
  var t = l * exp2(gs.tone0.y);
  t = clamp((t - gs.tone1.x) / max(gs.tone1.y - gs.tone1.x, 0.001), 0.0, 1.0);
  t = clamp((t - 0.5) * gs.tone0.z + 0.5, 0.0, 1.0);
  if (t > 0.0) {
    t = pow(t, gs.tone0.w);
  } else {
    t = 0.0;
  }
  if (gs.tone1.z > 0.5) {
    t = 1.0 - t;
  }
  r.tone = t;
  r.cover = clamp(s.a, 0.0, 1.0);
  return r;
}
