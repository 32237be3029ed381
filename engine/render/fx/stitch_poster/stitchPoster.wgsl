// Stitch poster fabric: every cell an X of two threads in its palette
// colour over the fabric ground, the bottom thread darker, the top one
// carrying the light, with a sheen line; endpoints wobbled by hand from a
// fixed generator. Odd rows get a faint weft line; the drift runs a sheen
// band down the fabric; sound moves thicken and slide stitches; the field
// rides the light, unsews, re-dyes and turns them.
//! import "fx/stitch_poster/stitchShared.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var thread_tex: texture_2d<f32>;
@group(0) @binding(3) var<uniform> moves: MovesParams;
@group(0) @binding(4) var<uniform> field: FieldParams;
@group(0) @binding(5) var cell_tex: texture_2d<f32>;

// Draw k (from 1) of mulberry32 seeded with 1717, in closed form.
fn wobbleDraw(k: u32) -> f32 {
  var t = 1717u + k * 0x6D2B79F5u;
  t = (t ^ (t >> 15u)) * (t | 1u);
  t = t ^ (t + (t ^ (t >> 7u)) * (t | 61u));
  return f32(t ^ (t >> 14u)) / 4294967296.0;
}

fn srcTexel(p: vec2f) -> vec4f {
  let dims = vec2f(textureDimensions(src));
  let q = clamp(floor(p * dims / params.size.xy), vec2f(0.0), dims - 1.0);
  return textureLoad(src, vec2i(q), 0);
}

fn segDistance(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let ab = b - a;
  let t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
  return length(p - (a + ab * t));
}

// Straight-alpha source-over.
fn overStraight(d: vec4f, rgb: vec3f, a: f32) -> vec4f {
  if (a <= 0.0) {
    return d;
  }
  let outA = a + d.a * (1.0 - a);
  if (outA <= 0.0) {
    return vec4f(0.0);
  }
  return vec4f((rgb * a + d.rgb * d.a * (1.0 - a)) / outA, outA);
}

fn linearOf(c: vec3f) -> vec3f {
  return srgbToLinear3(clamp(c, vec3f(0.0), vec3f(1.0)));
}

fn layStitches(d0: vec4f, p: vec2f, cell: vec2i) -> vec4f {
  var d = d0;
  let cols = i32(params.grid.x);
  let rows = i32(params.grid.y);
  if (cell.x < 0 || cell.y < 0 || cell.x >= cols || cell.y >= rows) {
    return d;
  }
  let th = textureLoad(thread_tex, cell, 0);
  if (th.a <= params.size.w) {
    return d;
  }
  let cw = params.grid.z;
  let ch = params.grid.w;
  let c = f32(cell.x);
  let r = f32(cell.y);
  let jitter = params.look.z;
  var j = 0.09 * cw * jitter;
  let drift = params.finish.y;
  if (drift > 0.0) {
    j = j * (1.0 - drift * 0.65 * (0.5 - 0.5 * cos(6.28318530718 * params.finish.z)));
  }
  let base = 9u * (u32(cell.y) * u32(cols) + u32(cell.x));
  var js: array<f32, 8>;
  for (var i = 0u; i < 8u; i = i + 1u) {
    js[i] = (wobbleDraw(base + i + 1u) - 0.5) * 2.0 * j;
  }
  let tone = 1.0 + (wobbleDraw(base + 9u) - 0.5) * 0.18 * jitter;

  let centre = vec2f((c + 0.5) * cw, (r + 0.5) * ch);
  var scale = 1.0;
  var shift = vec2f(0.0);
  if (movesActive(moves)) {
    let features = movesFeatures(srcTexel(centre).rgb, 0.0);
    let n = centre / params.size.xy;
    scale = clamp(movesSizeFactor(moves, features, 0.625, n) * 1.6, 0.05, 2.2);
    shift = movesOffset(moves, features, n, ch, params.size.xy);
  }

  var threadRgb = th.rgb;
  var fieldLift = 0.0;
  var widthFactor = 1.0;
  var alphaFactor = 1.0;
  var turn = 0.0;
  let fieldOn = fieldActive(field);
  if (fieldOn) {
    let l0 = dot(textureLoad(cell_tex, cell, 0).rgb, vec3f(0.2126, 0.7152, 0.0722));
    let nx = (c + 0.5) / params.grid.x;
    let ny = (r + 0.5) / params.grid.y;
    let tv = fieldPump(field, l0, field.f4.z);
    let f = fieldAt(field, nx, ny, field.f1.x, tv);
    let blended = select(tv, fieldBlendUnit(field, tv, f), field.f0.x > 0.5);
    fieldLift = blended - l0;
    let gap = fieldGapFactors(field, f);
    widthFactor = gap.y;
    alphaFactor = gap.x * fieldRevealFactors(field, nx, ny, blended, field.f4.z).x;
    if (field.f1.w > 0.001) {
      turn = (f - 0.5) * field.f1.w * 3.1415926;
    }
    if (field.f3.w > 0.5) {
      threadRgb = linearToSrgb3(fieldPaletteColor(field, select(tv, f, field.f0.y > 0.5 && field.f0.y < 1.5), field.f4.z));
    }
    if (alphaFactor <= 0.004 || widthFactor <= 0.004) {
      return d;
    }
  }

  let inset = 0.14 * cw;
  let x0 = c * cw + inset + shift.x;
  let y0 = r * ch + inset + shift.y;
  let x1 = (c + 1.0) * cw - inset + shift.x;
  let y1 = (r + 1.0) * ch - inset + shift.y;
  let width = max(params.extra.y, cw * params.look.w) * scale * widthFactor;
  let gain = params.finish.w;

  var lift = 0.0;
  if (drift > 0.0) {
    let hb = 0.075 * params.size.y;
    let bandCentre = -hb + params.finish.z * (params.size.y + 2.0 * hb);
    let bd = abs(centre.y - bandCentre) / hb;
    if (bd < 1.0) {
      lift = cos(bd * 3.14159265359 / 2.0) * 0.4 * drift;
    }
  }

  var q = p;
  if (turn != 0.0) {
    let o = centre + shift;
    let v = p - o;
    let cs = cos(-turn);
    let sn = sin(-turn);
    q = o + vec2f(v.x * cs - v.y * sn, v.x * sn + v.y * cs);
  }

  let under = select(1.0, 1.0 + fieldLift, fieldOn);
  let bottom = linearOf(threadRgb * 0.82 * tone * under) * gain;
  let bCov = clamp(width / 2.0 + 0.5 - segDistance(q, vec2f(x0 + js[0], y1 + js[1]), vec2f(x1 + js[2], y0 + js[3])), 0.0, 1.0) * alphaFactor;
  d = overStraight(d, bottom, bCov);

  let shade = 1.04 * tone * (1.0 + lift + select(0.0, fieldLift, fieldOn));
  let top = linearOf(threadRgb * shade) * gain;
  let tCov = clamp(width / 2.0 + 0.5 - segDistance(q, vec2f(x0 + js[4], y0 + js[5]), vec2f(x1 + js[6], y1 + js[7])), 0.0, 1.0) * alphaFactor;
  d = overStraight(d, top, tCov);

  if (params.finish.x > 0.0) {
    let sheen = linearOf(threadRgb * 1.5) * gain;
    let sw = max(params.extra.y, cw * params.look.w * 0.35) * scale * widthFactor;
    let sCov = clamp(sw / 2.0 + 0.5 - segDistance(q, vec2f(x0 + 0.06 * cw, y0 + 0.02 * cw), vec2f(x1 - 0.1 * cw, y1 - 0.14 * cw)), 0.0, 1.0);
    d = overStraight(d, sheen, sCov * params.finish.x * 0.35 * alphaFactor);
  }
  return d;
}

@fragment
fn fs(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = fragPos.xy;
  let pixel = vec2u(floor(p));
  let extent = vec2u(params.size.xy);
  let counts = vec2u(params.grid.xy);
  let cell = vec2i((2u * pixel + 1u) * counts / (2u * extent));
  let srcA = srcTexel(p).a;
  let paper = params.ground.w * srcA;
  var d = select(vec4f(0.0), vec4f(params.ground.rgb, paper), paper > 0.0);
  if ((cell.y & 1) == 1 && paper > 0.0) {
    let top = f32(cell.y) * params.grid.w;
    let y = f32(pixel.y);
    let overlap = max(0.0, min(y + 1.0, top + params.extra.y) - max(y, top));
    d = overStraight(d, vec3f(1.0), 0.05 * paper * overlap);
  }
  let reach = 1 + i32(params.extra.x);
  for (var dy = -reach; dy <= reach; dy = dy + 1) {
    for (var dx = -reach; dx <= reach; dx = dx + 1) {
      d = layStitches(d, p, cell + vec2i(dx, dy));
    }
  }
  if (d.a < 10.0 / 255.0 && srcA < 10.0 / 255.0) {
    return vec4f(0.0);
  }
  return d;
}
