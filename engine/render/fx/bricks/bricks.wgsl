// Toy bricks: each square cell takes the alpha-weighted mean of 3 x 3 taps
// over its centre (optionally snapped to a classic brick palette), a mitred
// bevel lit from the highlight angle and a stud in one of six shapes, shaded
// as a small dome with a drop shadow and a rim highlight. Field motion shapes
// each brick; sound moves shift cells and scale bricks; an optional light
// orbit adds a glint to the studs.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct BricksParams {
  brick: vec4f,   // block size (output px), stud size, bevel width (px), depth
  light: vec4f,   // highlight angle (degrees), classic palette, stud shape, drift
  size: vec4f,    // output width, height, loop phase, needs edge
  hdr: vec4f,     // emissive gain, 2 (shift steps), 0, 0
  src: vec4f,     // picture width, height, block in picture px, pixel scale
}

@group(0) @binding(0) var<uniform> params: BricksParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;

const BRICK_PALETTE = array<vec3f, 16>(
  vec3f(0.61748, 0.00564, 0.00564), vec3f(0.00610, 0.06464, 0.30019), vec3f(0.91356, 0.56394, 0.00479),
  vec3f(0.0, 0.16502, 0.03565), vec3f(0.87100, 0.14143, 0.0), vec3f(0.0, 0.18817, 0.18817),
  vec3f(0.19424, 0.43388, 0.00972), vec3f(0.87100, 0.30472, 0.42831), vec3f(0.04968, 0.01233, 0.20853),
  vec3f(0.10965, 0.05128, 0.01938), vec3f(0.64531, 0.47405, 0.20490), vec3f(0.30472, 0.32796, 0.32796),
  vec3f(0.08843, 0.09521, 0.09753), vec3f(0.91356, 0.91356, 0.91356), vec3f(0.00479, 0.00479, 0.00479),
  vec3f(0.85430, 0.53982, 0.30019));

fn brickTexel(q: vec2f) -> vec4f {
  return textureLoad(src, vec2i(floor(clamp(q, vec2f(0.0), params.src.xy - 1.0))), 0);
}

fn brickFeatures(q: vec2f) -> vec4f {
  var edge = 0.0;
  if (params.size.w > 0.5) {
    let l = movesLuma(brickTexel(q - vec2f(1.0, 0.0)).rgb);
    let r = movesLuma(brickTexel(q + vec2f(1.0, 0.0)).rgb);
    let t = movesLuma(brickTexel(q - vec2f(0.0, 1.0)).rgb);
    let b = movesLuma(brickTexel(q + vec2f(0.0, 1.0)).rgb);
    edge = clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(brickTexel(q).rgb, edge);
}

// Whether dir (a point about a stud centre, in stud radii) is inside the
// stud shape; d is its distance in pixels, r the radius.
fn studInside(shape: i32, dir: vec2f, d: f32, r: f32) -> bool {
  let ax = abs(dir.x);
  let ay = abs(dir.y);
  switch shape {
    case 1: { return max(ax, ay) < 1.0; }
    case 2: { return (ax < 0.30 && ay < 1.0) || (ay < 0.30 && ax < 1.0); }
    case 3: { return ax + ay < 1.1; }
    case 4: { return ax + ay - length(dir) * 0.35 < 0.8; }
    case 5: {
      let slot = abs(dir.x * 0.707106 + dir.y * 0.707106) < 0.16 && abs(-dir.x * 0.707106 + dir.y * 0.707106) < 0.85;
      return d < r && !slot;
    }
    default: { return d < r; }
  }
}

fn studNormal(shape: i32, dir: vec2f) -> vec3f {
  switch shape {
    case 1: {
      if (abs(dir.x) > abs(dir.y)) { return vec3f(sign(dir.x) * 0.6, 0.0, 1.0); }
      return vec3f(0.0, sign(dir.y) * 0.6, 1.0);
    }
    case 2: { return vec3f(0.5 * dir.x, 0.5 * dir.y, 1.0); }
    case 3: { return vec3f(0.5 * sign(dir.x), 0.5 * sign(dir.y), 1.0); }
    case 4: { return vec3f(0.7 * dir.x, 0.7 * dir.y, 1.0); }
    default: { return vec3f(dir.x, dir.y, 1.0); }
  }
}

@fragment
fn fs_bricks(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let frag = fragPos.xy;
  let b = params.brick.x;
  let srcBlock = params.src.z;
  let outSize = max(params.size.xy, vec2f(1.0));
  let phase = params.size.z;

  var p = frag;
  if (movesShift(moves)) {
    for (var k = 0u; k < u32(params.hdr.y); k = k + 1u) {
      let c = floor(p / b);
      p = frag - movesOffset(moves, brickFeatures(c * srcBlock), c * b / outSize, b, params.size.xy);
    }
  }
  let cell = floor(p / b);
  var local = vec2f(exact_fma(-cell.x, b, p.x), exact_fma(-cell.y, b, p.y));

  let at = clamp((cell + 0.5) * srcBlock, vec2f(0.0), params.src.xy - 1.0);
  var rgbSum = vec3f(0.0);
  var aSum = 0.0;
  for (var k = 0; k < 9; k = k + 1) {
    let t = brickTexel(at + vec2f(f32(k % 3 - 1), f32(k / 3 - 1)) * srcBlock * 0.33);
    rgbSum = rgbSum + t.rgb * t.a;
    aSum = aSum + t.a;
  }
  let coverage = aSum / 9.0;
  if (coverage <= 0.16) {
    return vec4f(0.0);
  }
  var colour = rgbSum / max(0.001, aSum);

  var size = 1.0;
  var scale = 1.0;
  var alpha = 1.0;
  var scatter = vec2f(0.0);
  var flip = 1.0;
  var shade = -1.0;
  if (FIELD_ON && (field.f0.x > 0.5 || field.f3.w > 0.5 || field.f1.y > 0.001 || field.f2.y > 0.001 ||
                   field.f2.z > 0.001 || field.f3.x > 0.001 || field.f3.z > 0.001 || field.f4.x > 0.001)) {
    let n = clamp(at / max(vec2f(1.0), params.src.xy - 1.0), vec2f(0.0), vec2f(1.0));
    let pumped = fieldPump(field, clamp(relativeLuminance(colour), 0.0, 1.0), phase);
    let value = fieldAt(field, n.x, n.y, field.f1.x, pumped);
    size = fieldBlendUnit(field, pumped, value);
    let gap = fieldGapFactors(field, value);
    alpha = gap.x * fieldRevealFactors(field, n.x, n.y, pumped, phase).x;
    scale = gap.y;
    scatter = fieldScatterOffset(field, n.x, n.y, field.f1.x, vec2f(b));
    flip = fieldFlipFactors(field, value, field.f1.x).x;
    if (field.f3.w > 0.5) {
      shade = select(pumped, value, field.f0.y > 0.5 && field.f0.y < 1.5);
    }
  }

  var brickScale = size * scale;
  if (movesActive(moves)) {
    brickScale = movesSizeFactor(moves, brickFeatures(cell * srcBlock), brickScale * 0.625, cell * b / outSize) * 1.6;
  }
  if (brickScale <= 0.001 || alpha <= 0.001) {
    return vec4f(0.0);
  }

  let m = vec2f(b / 2.0);
  if (brickScale != 1.0 || flip != 1.0 || any(scatter != vec2f(0.0))) {
    var q = local - scatter;
    q.y = m.y + (q.y - m.y) / max(flip, 0.05);
    q = m + (q - m) / max(brickScale, 0.05);
    if (any(q < vec2f(0.0)) || any(q >= vec2f(b))) {
      return vec4f(0.0);
    }
    local = q;
  }

  if (params.light.y > 0.5) {
    var best = 1e30;
    var pick = colour;
    for (var i = 0; i < 16; i = i + 1) {
      let d = colour - BRICK_PALETTE[i];
      let dd = dot(d, d);
      if (dd < best) {
        best = dd;
        pick = BRICK_PALETTE[i];
      }
    }
    colour = pick;
  }
  if (shade >= 0.0) {
    colour = fieldPaletteColor(field, shade, phase);
  }

  let depth = params.brick.w;
  let bevelWidth = params.brick.z;
  let e = min(min(local.x, local.y), min(b - local.x, b - local.y));
  var bevel = 0.0;
  if (e < bevelWidth) {
    let f = 1.0 - e / bevelWidth;
    bevel = select(-1.0, 1.0, local.x + local.y < b) * f * 0.35 * depth;
  }

  let shape = i32(params.light.z);
  let r = b / 2.0 * params.brick.y;
  let angle = radians(params.light.x);
  let l = vec2f(cos(angle), sin(angle));
  let d = length(local - m);
  let dir = (local - m) / r;
  let shadowAt = m - l * b * 0.06;
  let dShadow = length(local - shadowAt);
  let inStud = studInside(shape, dir, d, r);
  let inShadow = studInside(shape, (local - shadowAt) / r, dShadow, r);
  if (inStud) {
    let lit = dot(normalize(studNormal(shape, dir)), normalize(vec3f(l, 0.8)));
    colour = colour * 1.08 + vec3f(lit * 0.28 * depth);
    let rim = dot(dir, -l);
    if (abs(d - r) < 1.2 * params.src.w && rim > 0.0) {
      colour = colour + vec3f(rim * 0.25 * depth);
    }
    let drift = params.light.w;
    if (drift > 0.001) {
      colour = colour + vec3f(max(0.0, 1.0 - length(dir - l * 0.5) / 0.35) * 0.5 * depth * drift);
    }
  } else if (inShadow) {
    colour = colour * (1.0 - (1.0 - dShadow / r) * 0.40 * depth);
  } else {
    colour = colour + vec3f(bevel);
  }

  colour = clamp(colour, vec3f(0.0), vec3f(1.0));
  colour = colour * mix(1.0, max(params.hdr.x, 0.0), clamp(relativeLuminance(colour), 0.0, 1.0));
  return vec4f(colour, coverage * alpha);
}
