// Film prism: a projector's chromatic smear. The channels are dragged
// apart along one angle and screened back over themselves, a warm halation
// blooms off bright areas, a light leak comes in from an edge, a corner or
// two drifting flares, and a film grade fades, curves, tints and grains the
// result, all on display values; an optional mask confines the look.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "graph/look/lookGradeRead.wgsl"
//! import "shared/wgsl/fullscreenTriangle.wgsl"

struct FilmPrismParams {
  resolution: vec2f,
  prismLength: f32,
  prismAngle: f32,
  prismSamples: f32,
  prismIntensity: f32,
  aberration: f32,
  halation: f32,
  halationBlur: f32,
  lightLeakOpacity: f32,
  lightLeakStyle: f32,
  lightLeakScale: f32,
  animateLeaks: f32,
  filmContrast: f32,
  filmFade: f32,
  shadowTint: f32,
  highlightTint: f32,
  grain: f32,
  maskMode: f32,
  maskThreshold: f32,
  maskInvert: f32,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  leakFlutterAngle: f32,
  leakDriftAngle: f32,
  leakOrbit1x: f32,
  leakOrbit1y: f32,
  leakOrbit2x: f32,
  leakOrbit2y: f32,
  grainPhase: f32,
  emissiveGain: f32,
  needsEdge: f32,
  pixelScale: f32,
}

@group(0) @binding(0) var<uniform> params: FilmPrismParams;
// The pooled rgba16float working picture, of the frame's size, read as a
// read-only storage texture (its loads skip a sampled load's mip-level steps).
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
// The source (through the step's grade in the graded program) as display
// values (encodedAt of every source pixel), drawn by fs_filmDisplay each
// frame before fs_film reads it many times a pixel: into display_values,
// in row-major order (row * width + column), where the frame fits one
// storage binding (a buffer word is far cheaper to read than a texel on a
// software GPU), else into display_tex (the flag set false). The other one
// is a stand-in, unread.
const FILM_DISPLAY_BUFFERED: bool = true;
@group(0) @binding(3) var display_tex: texture_2d<f32>;
// The look's grade tables (lookGradeRead.wgsl) in the display program of a
// step whose look grades its input on read; 1 x 1 elsewhere, unread.
@group(0) @binding(4) var lookTable: texture_2d<f32>;
@group(0) @binding(5) var<storage, read_write> display_values: array<vec4f>;

// The source texel at p, through the step's grade in the graded program;
// texelColumn and texelRow clamp the load inside the source.
fn texelAt(p: vec2f) -> vec4f {
  return look_graded_read(textureLoad(src, vec2i(texelColumn(p.x), texelRow(p.y))), lookTable);
}

fn encodedAt(p: vec2f) -> vec4f {
  let t = texelAt(p);
  return vec4f(encodeDisplay(clamp(t.rgb, vec3f(0.0), vec3f(1.0))), clamp(t.a, 0.0, 1.0));
}

// The texel column and row that hold x and y, clamped to the frame.
fn texelColumn(x: f32) -> i32 {
  return i32(wholeTexel(x, params.resolution.x - 1.0));
}

fn texelRow(y: f32) -> i32 {
  return i32(wholeTexel(y, params.resolution.y - 1.0));
}

// The word of display_values that holds a texel column and row from
// texelColumn and texelRow, which already clamp them to the frame (NaN too).
fn displayIndex(column: i32, row: i32) -> u32 {
  return u32(row) * wholeToU32(params.resolution.x) + u32(column);
}

// The source as display values, alpha clamped, at a texel column and row
// already clamped.
fn displayTexel(column: i32, row: i32) -> vec4f {
  if (FILM_DISPLAY_BUFFERED) {
    return display_values[displayIndex(column, row)];
  }
  return textureLoad(display_tex, vec2i(column, row), 0);
}

// One channel of displayTexel: a buffer read of one lane, not four.
fn displayChannel(column: i32, row: i32, channel: u32) -> f32 {
  if (FILM_DISPLAY_BUFFERED) {
    return display_values[displayIndex(column, row)][channel];
  }
  return textureLoad(display_tex, vec2i(column, row), 0)[channel];
}

// The same at p.
fn sampleRaw(p: vec2f) -> vec4f {
  return displayTexel(texelColumn(p.x), texelRow(p.y));
}

@fragment
fn fs_filmDisplay(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let v = encodedAt(frag.xy);
  if (FILM_DISPLAY_BUFFERED) {
    display_values[displayIndex(texelColumn(frag.x), texelRow(frag.y))] = v;
  }
  return v;
}

fn lumAt(p: vec2f) -> f32 {
  return signalLuma(sampleRaw(p).rgb);
}

fn screen(base: vec3f, blend: vec3f, a: f32) -> vec3f {
  return mix(base, 1.0 - (1.0 - base) * (1.0 - blend), clamp(a, 0.0, 1.0));
}

fn features(q: vec2f) -> vec4f {
  let at = clamp(q, vec2f(0.0), params.resolution - 1.0);
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    let t = params.pixelScale;
    let g = vec2f(lumAt(clamp(at - vec2f(t, 0.0), vec2f(0.0), params.resolution - 1.0)) -
                      lumAt(clamp(at + vec2f(t, 0.0), vec2f(0.0), params.resolution - 1.0)),
                  lumAt(clamp(at - vec2f(0.0, t), vec2f(0.0), params.resolution - 1.0)) -
                      lumAt(clamp(at + vec2f(0.0, t), vec2f(0.0), params.resolution - 1.0)));
    edge = clamp(length(g) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(decodeDisplay(sampleRaw(at).rgb), edge);
}

fn normalised(p: vec2f) -> vec2f {
  let size = max(params.resolution, vec2f(1.0));
  return vec2f(residualDivide(p.x, size.x), residualDivide(p.y, size.y));
}

fn maskAllows(p: vec2f, c: vec3f) -> bool {
  let mode = i32(round(params.maskMode));
  if (mode == -1) {
    return true;
  }
  var grad = vec2f(0.0);
  if (mode == 5) {
    let t = params.pixelScale;
    grad = vec2f(lumAt(p + vec2f(t, 0.0)) - lumAt(p - vec2f(t, 0.0)), lumAt(p + vec2f(0.0, t)) - lumAt(p - vec2f(0.0, t)));
  }
  let m = params.resolution - 1.0;
  let bg = (sampleRaw(vec2f(0.0)).rgb + sampleRaw(vec2f(m.x, 0.0)).rgb + sampleRaw(vec2f(0.0, m.y)).rgb + sampleRaw(m).rgb) / 4.0;
  let score = signalMaskScore(mode, c, bg, grad);
  return (score > params.maskThreshold) != (params.maskInvert > 0.5);
}

// The three channels read at their own points; on `row` when `onRow`.
fn split(r: vec2f, g: vec2f, b: vec2f, onRow: bool, row: i32) -> vec3f {
  if (onRow) {
    return vec3f(displayChannel(texelColumn(r.x), row, 0u), displayChannel(texelColumn(g.x), row, 1u),
                 displayChannel(texelColumn(b.x), row, 2u));
  }
  return vec3f(displayChannel(texelColumn(r.x), texelRow(r.y), 0u), displayChannel(texelColumn(g.x), texelRow(g.y), 1u),
               displayChannel(texelColumn(b.x), texelRow(b.y), 2u));
}

// The trail's tap count, from 1 to 24.
fn trailSamples() -> f32 {
  return clamp(round(params.prismSamples), 1.0, 24.0);
}

// The opacity of the trail's tap at t (s / n for tap s of n).
fn trailOpacity(t: f32, n: f32) -> f32 {
  return clamp(params.prismIntensity * pow(1.0 - t, 1.5) * (1.0 / n) * 2.5, 0.0, 1.0);
}

// The taps' opacities are the same at every pixel: the vertex stage works
// them out and hands them on flat, tap k in lane k % 4 of vector k / 4. It
// is the bundle's one vertex stage, so the display program draws from it too.
struct FilmVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) o0: vec4f,
  @location(1) @interpolate(flat) o1: vec4f,
  @location(2) @interpolate(flat) o2: vec4f,
  @location(3) @interpolate(flat) o3: vec4f,
  @location(4) @interpolate(flat) o4: vec4f,
  @location(5) @interpolate(flat) o5: vec4f,
}

// The trail's opacities, the same at every pixel. Where the trail runs no
// step is subnormal, so the vertex stage's subnormal mode cannot matter.
@vertex
fn vs_film(@builtin(vertex_index) i: u32) -> FilmVertex {
  var o = array<f32, 24>();
  let n = trailSamples();
  let count = wholeToU32(n);
  var s = 0.0;
  for (var k = 0u; k < count; k = k + 1u) {
    s = s + 1.0;
    o[k] = trailOpacity(s / n, n);
  }
  return FilmVertex(vec4f(fullscreen_corner(i), 0.0, 1.0), vec4f(o[0], o[1], o[2], o[3]), vec4f(o[4], o[5], o[6], o[7]),
                    vec4f(o[8], o[9], o[10], o[11]), vec4f(o[12], o[13], o[14], o[15]),
                    vec4f(o[16], o[17], o[18], o[19]), vec4f(o[20], o[21], o[22], o[23]));
}

// Tap k's opacity (k below 24) from the vertex stage's vectors; k is the
// same at every pixel, so the vector is chosen by branches, not an array.
fn trailOpacityAt(v: FilmVertex, k: u32) -> f32 {
  let q = k / 4u;
  var lanes = v.o0;
  if (q == 1u) {
    lanes = v.o1;
  } else if (q == 2u) {
    lanes = v.o2;
  } else if (q == 3u) {
    lanes = v.o3;
  } else if (q == 4u) {
    lanes = v.o4;
  } else if (q == 5u) {
    lanes = v.o5;
  }
  return lanes[k % 4u];
}

// p is a pixel centre (`centred`): when every tap rises or falls under a
// quarter pixel, each floors to p's own row, read as one row. Under 2^20
// rows, k + 0.5 plus or minus a quarter stays exact.
fn prism(p: vec2f, centred: bool, v: FilmVertex) -> vec3f {
  let dir = vec2f(cos(params.prismAngle), sin(params.prismAngle));
  let len = max(0.0, params.prismLength);
  let n = trailSamples();
  let a = max(0.0, params.aberration);
  let onRow = centred && abs(dir.y) * max(len, a) < 0.25 && params.resolution.y < 1048576.0;
  let row = texelRow(p.y);
  var rgb = vec3f(0.0);
  if (len > 0.0 && params.prismIntensity > 0.01) {
    // The n taps counted in a u32: s runs from 1 to n.
    let count = wholeToU32(n);
    var s = 0.0;
    for (var k = 0u; k < count; k = k + 1u) {
      s = s + 1.0;
      let t = s / n;
      let d = t * len;
      rgb = screen(rgb, split(p + dir * d, p + dir * d * 0.2, p - dir * d, onRow, row), trailOpacityAt(v, k));
    }
  }
  return screen(rgb, split(p + dir * a, p, p - dir * a, onRow, row), 1.0);
}

fn halation(p: vec2f, rgb: vec3f) -> vec3f {
  if (params.halation <= 0.01) {
    return rgb;
  }
  var taps = array<vec2f, 13>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(-1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, -1.0),
                              vec2f(0.707, 0.707), vec2f(-0.707, 0.707), vec2f(0.707, -0.707), vec2f(-0.707, -0.707),
                              vec2f(2.0, 0.0), vec2f(-2.0, 0.0), vec2f(0.0, 2.0), vec2f(0.0, -2.0));
  var sum = vec3f(0.0);
  for (var i = 0u; i < 13u; i = i + 1u) {
    sum = sum + sampleRaw(p + taps[i] * params.halationBlur).rgb * select(0.55, 1.0, i == 0u);
  }
  let glow = sum / (1.0 + 12.0 * 0.55) * vec3f(1.0, 76.0 / 255.0, 0.0);
  return screen(rgb, glow, params.halation);
}

fn leakAt(s: vec2f) -> vec3f {
  if (params.lightLeakOpacity <= 0.01) {
    return vec3f(0.0);
  }
  let style = i32(round(params.lightLeakStyle));
  let scale = max(0.2, params.lightLeakScale);
  let animated = params.animateLeaks > 0.5;
  let ps = params.pixelScale;
  let flutter = select(1.0, 0.85 + sin(params.leakFlutterAngle) * 0.15, animated);
  let drift = select(0.0, sin(params.leakDriftAngle) * 50.0 * ps, animated);
  let a = params.lightLeakOpacity * flutter;
  let w = params.resolution.x;
  let h = params.resolution.y;
  let orange = vec3f(1.0, 80.0 / 255.0, 0.0);
  let amber = vec3f(1.0, 140.0 / 255.0, 0.0);
  var alpha = 0.0;
  var colour = vec3f(0.0);
  if (style == 4) {
    let radius = max(w, h) * 0.65 * scale;
    let t = clamp(distance(s, vec2f(drift, drift * 0.5)) / max(radius, 1.0), 0.0, 1.0);
    alpha = a * (1.0 - smoothstep(0.0, 1.0, t));
    colour = mix(vec3f(1.0, 60.0 / 255.0, 0.0), vec3f(1.0, 190.0 / 255.0, 80.0 / 255.0), smoothstep(0.0, 0.6, t));
  } else if (style == 5) {
    let c1 = vec2f(0.1 * w + sin(params.leakOrbit1x) * 80.0 * ps, 0.1 * h + cos(params.leakOrbit1y) * 60.0 * ps);
    let r1 = max(w, h) * 0.5 * scale * flutter;
    let a1 = a * 0.9 * (1.0 - smoothstep(0.0, 1.0, distance(s, c1) / max(r1, 1.0)));
    let c2 = vec2f(0.9 * w + cos(params.leakOrbit2x) * 90.0 * ps, 0.9 * h + sin(params.leakOrbit2y) * 70.0 * ps);
    let r2 = max(w, h) * 0.45 * scale * flutter;
    let a2 = a * 0.8 * (1.0 - smoothstep(0.0, 1.0, distance(s, c2) / max(r2, 1.0)));
    alpha = a1 + a2;
    colour = select(vec3f(1.0, 60.0 / 255.0, 0.0), vec3f(1.0, 120.0 / 255.0, 20.0 / 255.0), a2 > a1);
  } else {
    var dist = s.x;
    var extent = w;
    if (style == 1) {
      dist = w - s.x;
    } else if (style == 2) {
      dist = s.y;
      extent = h;
    } else if (style == 3) {
      dist = h - s.y;
      extent = h;
    }
    let t = clamp(dist / max(0.35 * scale * extent, 1.0), 0.0, 1.0);
    alpha = a * (1.0 - smoothstep(0.0, 1.0, t));
    colour = mix(orange, amber, smoothstep(0.0, 0.4, t));
  }
  return colour * clamp(alpha, 0.0, 1.0);
}

// The grain's offset at s, before its strength (0 without grain): the same
// for both grades of a pixel, so worked out once.
fn grainAt(s: vec2f) -> f32 {
  if (params.grain > 0.01) {
    let g = floor(s / params.pixelScale) + 0.5;
    let v = exact_fma_moderate(g.x, 125.33, exact_fma_moderate(g.y, 456.78, params.grainPhase));
    return v - floor(v) - 0.5;
  }
  return 0.0;
}

fn grade(rgb0: vec3f, grain: f32) -> vec3f {
  var rgb = params.filmFade + rgb0 * (1.0 - params.filmFade);
  if (params.filmContrast > 0.01) {
    rgb = mix(rgb, rgb * rgb * (3.0 - 2.0 * rgb), params.filmContrast);
  }
  let y = rgb.r * 0.299 + rgb.g * 0.587 + rgb.b * 0.114;
  rgb = clamp(rgb + vec3f(35.0, 15.0, -25.0) / 255.0 * (y * y) * params.highlightTint +
                  vec3f(-25.0, 10.0, 30.0) / 255.0 * ((1.0 - y) * (1.0 - y)) * params.shadowTint,
              vec3f(0.0), vec3f(1.0));
  if (params.grain > 0.01) {
    rgb = clamp(rgb + grain * params.grain, vec3f(0.0), vec3f(1.0));
  }
  return rgb;
}

fn toneOf() -> vec3f {
  return vec3f(params.brightness, params.contrast, params.gamma);
}

@fragment
fn fs_film(v: FilmVertex) -> @location(0) vec4f {
  let s = v.position.xy;
  let movesOn = movesActive(moves);
  var p = s;
  if (movesOn) {
    p = s - movesOffset(moves, features(s), normalised(s), params.resolution.y / 40.0, params.resolution);
  }
  let source = sampleRaw(p);
  let allowed = maskAllows(p, source.rgb);

  let leak = leakAt(s);
  let leakA = clamp(max(leak.r, max(leak.g, leak.b)), 0.0, 1.0);
  var rgb = halation(p, prism(p, !movesOn, v));
  rgb = screen(rgb, leak, leakA);
  let grain = grainAt(s);
  rgb = signalTone3(grade(rgb, grain), toneOf());
  if (movesOn && allowed) {
    let lum = signalLuma(rgb);
    let moved = movesSizeFactor(moves, features(p), lum, normalised(p));
    rgb = clamp(rgb + (moved - lum), vec3f(0.0), vec3f(1.0));
  }
  var display = clamp(rgb, vec3f(0.0), vec3f(1.0));
  var floorLevel = signalLuma(signalTone3(grade(screen(vec3f(0.0), leak, leakA), grain), toneOf()));
  if (!allowed) {
    display = source.rgb;
    floorLevel = signalLuma(display);
  }
  let linear = decodeDisplay(display);
  let k = clamp((signalLuma(display) - floorLevel) / max(1.0 - floorLevel, 0.001), 0.0, 1.0);
  return vec4f(linear * mix(1.0, max(params.emissiveGain, 0.0), k), source.a);
}
