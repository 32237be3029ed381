// Outline draw: inked cells merged into aligned 1, 2 and 4 blocks, each
// stroked (and optionally filled) as one shape over a paper with a sparse
// starfield. Raster points are output pixel indices plus sub-sample offsets.
// `canvas` (a constant of the entry module) reads the picture at its own
// size through the raster ratio.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/outline/outlineStarNoise.wgsl"

// Four storage textures, as many as a stage takes; the cells stay sampled.
@group(0) @binding(2) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(3) var<uniform> moves: MovesParams;
@group(0) @binding(4) var<uniform> field: FieldParams;
@group(0) @binding(5) var star_tex: texture_storage_2d<rgba32float, read>;
@group(0) @binding(6) var tile_colour: texture_storage_2d<rgba32float, read>;
@group(0) @binding(7) var tile_shape: texture_storage_2d<rgba32float, read>;

fn olDivide(v: vec2f, d: vec2f) -> vec2f {
  return vec2f(reciprocalDivideModerate(v.x, d.x), reciprocalDivideModerate(v.y, d.y));
}

fn olSoundPoint(p: vec2f) -> vec2f {
  return clamp(olDivide(p, max(params.resolution - 1.0, vec2f(1.0))), vec2f(0.0), vec2f(1.0));
}

// Raster point to picture point.
fn olPicturePoint(p: vec2f, canvas: bool) -> vec2f {
  if (canvas) {
    return p * (vec2f(textureDimensions(src)) / params.resolution);
  }
  return p;
}

fn olTexel(p: vec2f, canvas: bool) -> vec4f {
  let last = vec2f(textureDimensions(src) - 1u);
  return textureLoad(src, vec2i(wholeToU32x2(clamp(round(olPicturePoint(p, canvas)), vec2f(0.0), last))));
}

fn olMatte(p: vec2f, canvas: bool) -> f32 {
  if (!canvas) { return olTexel(p, false).a; }
  let last = vec2i(textureDimensions(src)) - 1;
  let q = olPicturePoint(p, true);
  let a = vec2i(floor(q));
  let f = q - floor(q);
  let t00 = textureLoad(src, clamp(a, vec2i(0), last)).a;
  let t10 = textureLoad(src, clamp(a + vec2i(1, 0), vec2i(0), last)).a;
  let t01 = textureLoad(src, clamp(a + vec2i(0, 1), vec2i(0), last)).a;
  let t11 = textureLoad(src, clamp(a + vec2i(1, 1), vec2i(0), last)).a;
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

fn olFeatures(p: vec2f, canvas: bool) -> vec4f {
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    let d = select(1.0, params.pixelScale, canvas);
    let gx = movesLuma(olTexel(p - vec2f(d, 0.0), canvas).rgb) - movesLuma(olTexel(p + vec2f(d, 0.0), canvas).rgb);
    let gy = movesLuma(olTexel(p - vec2f(0.0, d), canvas).rgb) - movesLuma(olTexel(p + vec2f(0.0, d), canvas).rgb);
    edge = clamp(length(vec2f(gx, gy)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(olTexel(p, canvas).rgb, edge);
}

// The block cell c is drawn in, from the tiles pass's tables.
struct OlBlock {
  inked: bool,
  origin: vec2f,
  size: f32,
  rgb: vec3f,
  alpha: f32,
  tone: f32,
}

fn olTileAt(c: vec2i) -> OlBlock {
  if (!olOnGrid(c)) { return OlBlock(false, vec2f(c), 1.0, vec3f(0.0), 0.0, 1.0); }
  let colour = textureLoad(tile_colour, c);
  let shape = textureLoad(tile_shape, c);
  return OlBlock(shape.x > 0.5, shape.zw, shape.x, colour.rgb, colour.a, shape.y);
}

struct OlField {
  ink: f32,
  scale: f32,
  shade: f32,
}

fn olFieldAt(b: OlBlock) -> OlField {
  if (!fieldActive(field)) { return OlField(1.0, 1.0, -1.0); }
  let mid = b.size / 2.0;
  let nx = (b.origin.x + mid) / max(params.grid.x, 1.0);
  let ny = (b.origin.y + mid) / max(params.grid.y, 1.0);
  let pumped = fieldPump(field, clamp(b.tone, 0.0, 1.0), 0.0);
  let f = fieldAt(field, nx, ny, field.f1.x, pumped);
  let blended = fieldBlendUnit(field, pumped, f);
  let gap = fieldGapFactors(field, f);
  let reveal = fieldRevealFactors(field, nx, ny, blended, 0.0);
  let ink = select(clamp(gap.x * reveal.x, 0.0, 1.0), 0.0, blended < 0.3);
  let scale = gap.y * clamp(blended / max(pumped, 0.05), 0.35, 1.0);
  var shade = -1.0;
  if (field.f3.w > 0.5) {
    shade = select(pumped, f, abs(field.f0.y - 1.0) < 0.5);
  }
  return OlField(ink, scale, shade);
}

// (inside, distance to the outline) of a unit-square point, y down.
fn olShape(local: vec2f) -> vec2f {
  let q = abs(local - 0.5);
  let kind = i32(round(params.shape));
  var inside = false;
  var d = 0.0;
  if (kind == 1) {
    let l = length(q);
    inside = l <= 0.5;
    d = 0.5 - l;
  } else if (kind == 2) {
    inside = q.x + q.y <= 0.5;
    d = 0.5 - (q.x + q.y);
  } else if (kind == 3) {
    let lo = 0.5 - local.y / 2.0;
    let hi = 0.5 + local.y / 2.0;
    inside = local.y >= 0.0 && local.y <= 1.0 && local.x >= lo && local.x <= hi;
    d = min(local.y, min(local.x - lo, hi - local.x));
  } else if (kind == 4) {
    let hx = max(q.x * 0.8660254 + q.y * 0.5, q.y);
    inside = hx <= 0.5;
    d = 0.5 - hx;
  } else {
    let m = max(q.x, q.y);
    inside = m <= 0.5;
    d = 0.5 - m;
  }
  return vec2f(select(0.0, 1.0, inside), d);
}

// The stars' noises are the same for every pixel: read from the table the
// stars pass made, star g at texel g + reach; a star off the table (a capped
// one, or a reach that is not finite) is worked out here, to the same bits.
fn olStars(p: vec2f) -> f32 {
  let pitch = params.starPitch;
  if (pitch <= 0.0 || params.starOpacity <= 0.0) { return 0.0; }
  let base = exact_div_floor(p, vec2f(pitch));
  let reach = olStarReach();
  let last = vec2i(textureDimensions(star_tex)) - 1;
  let rx = i32(params.loops.x);
  let ry = i32(params.loops.y);
  var best = 0.0;
  for (var gy = -ry; gy <= ry; gy++) {
    for (var gx = -rx; gx <= rx; gx++) {
      let g = base + vec2f(f32(gx), f32(gy));
      let t = g + reach;
      var h: vec4f;
      if (all(t >= vec2f(0.0)) && all(t <= vec2f(last))) {
        h = textureLoad(star_tex, vec2i(wholeToU32x2(t)));
      } else {
        h = olStarNoises(g);
      }
      if (h.w < 0.0) { continue; }
      let corner = vec2f((g.x + h.x) * pitch, (g.y + h.y) * pitch);
      let edge = params.starSize * (0.6 + h.z * 1.4);
      if (all(corner <= p) && all(p < corner + edge)) {
        best = max(best, params.starOpacity * (0.4 + h.w * 0.6));
      }
    }
  }
  return best;
}

fn sampleLook(p0: vec2f, canvas: bool) -> vec4f {
  var p = p0;
  var features = vec4f(0.0);
  var moveInk = 1.0;
  if (movesActive(moves)) {
    if (movesShift(moves)) {
      p = p0 - movesOffset(moves, olFeatures(p0, canvas), olSoundPoint(p0), params.cellSize, params.resolution);
    }
    features = olFeatures(p, canvas);
    moveInk = movesSizeFactor(moves, features, 0.625, olSoundPoint(p)) * 1.6;
  }
  let gain = max(params.emissiveGain, 0.0);
  let paperOn = params.bg.a > 0.001;
  var rgb = select(vec3f(0.0), params.bg.rgb, paperOn);
  let matte = olMatte(p, canvas);
  var outA = params.bg.a * matte;
  if (paperOn) {
    let star = min(1.0, olStars(p) * moveInk) * matte;
    if (star > 0.0) {
      rgb = mix(rgb, params.fg.rgb * gain, star);
      outA = max(outA, star);
    }
  }
  let r = 1.0 / params.cellSize;
  let cell = vec2i(vec2f(floorReciprocalDivideBy(p.x, params.cellSize, r),
                         floorReciprocalDivideBy(p.y, params.cellSize, r)));
  let b = olTileAt(cell);
  if (b.inked) {
    let fl = olFieldAt(b);
    let full = b.size * params.cellSize;
    let sizePx = full * fl.scale;
    if (fl.ink > 0.004 && sizePx > 0.0) {
      var ink = mix(params.fg.rgb, b.rgb, clamp(params.fg.a, 0.0, 1.0)) * gain;
      if (fl.shade >= 0.0) { ink = fieldPaletteColor(field, fl.shade, 0.0) * gain; }
      let inset = (full - sizePx) / 2.0;
      let corner = b.origin * params.cellSize + inset;
      let local = olDivide(p - corner, vec2f(sizePx));
      if (all(local >= vec2f(0.0)) && all(local <= vec2f(1.0))) {
        let shape = olShape(local);
        if (params.fillOpacity > 0.0 && shape.x > 0.5) {
          let a = min(1.0, params.fillOpacity * b.alpha * moveInk * fl.ink);
          rgb = mix(rgb, ink, a);
          outA = max(outA, a);
        }
        let band = max(0.001, params.strokeWidth * min(moveInk, 4.0) / max(1.0, sizePx));
        if (shape.y >= 0.0 && shape.y <= band) {
          let sA = min(1.0, moveInk * fl.ink);
          rgb = mix(rgb, ink, sA);
          outA = max(outA, b.alpha * sA);
        }
      }
    }
  }
  return vec4f(rgb, clamp(outA, 0.0, 1.0));
}

// The pixel at `frag` as the mean of its n x n looks.
fn olOutline(frag: vec2f, canvas: bool) -> vec4f {
  let centre = floor(frag);
  let s = params.pixelScale;
  var n = 1;
  if (!(s >= 1.0)) { n = min(4, i32(ceil(1.0 / s))); }
  var sum = vec4f(0.0);
  for (var k = 0; k < n * n; k++) {
    // A single look sits at the centre, offset (0.5 - 0.5) = +0.
    var o = vec2f(0.0);
    if (n != 1) { o = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5; }
    sum += sampleLook(centre + o, canvas);
  }
  return sum / f32(n * n);
}
