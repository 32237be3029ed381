// Dithered text, letters engine: every lane prints the cell's tone as an
// amount of ink. The dither lane dithers (ordered or blue noise, or through
// the headline mask); the phrase lanes print letters that carry the tone
// themselves: whole, letter fill, a letter screen, microprint states or
// overstrikes. Reads the letter info, screen, blue noise and line mask
// pictures besides the glyph atlas.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "fx/dithertext/dithertextNoise.wgsl"
//! import "fx/dithertext/dithertextCells.wgsl"

struct LettersParams {
  frame: vec4f,   // width, height, pixel scale, loop phase
  cell: vec4f,    // cell width, height, draw width, height
  grid: vec4f,    // columns, rows, display profile, dither pixel size
  tone: vec4f,    // brightness, contrast %, gamma, text threshold
  style: vec4f,   // mode, dither style, invert, letter tone
  atlas: vec4f,   // columns, rows, phrase length, second phrase length
  region: vec4f,  // glyph region in a 128-pixel tile
  screen: vec4f,  // screen tile columns, ranks per tile, rows start scattered, cell glow
  ink: vec4f,     // transparent, colour mode, light ink, second light ink
  look: vec4f,    // emissive gain, headline, hidden word, turn by picture
  anim: vec4f,    // animate, amount, swap ticks, blink ticks
  fg: vec4f,
  bg: vec4f,
  fg2: vec4f,
}

@group(0) @binding(0) var<uniform> letters: LettersParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var atlas_tex: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;
@group(0) @binding(4) var<uniform> dm: DitherMotionParams;
@group(0) @binding(5) var screen_tex: texture_2d<f32>;
@group(0) @binding(6) var info_tex: texture_2d<f32>;
@group(0) @binding(7) var noise_tex: texture_2d<f32>;
@group(0) @binding(8) var mask_tex: texture_2d<f32>;

struct Mark {
  color: vec3f,
  k: f32,
}

fn ltDisplay() -> bool {
  return letters.grid.z > 0.5;
}

fn ltRes() -> vec2f {
  return max(letters.frame.xy, vec2f(1.0));
}

fn ltSource(q: vec2f) -> vec4f {
  return ditherTextSource(src_tex, q, 0.5, ltRes());
}

// Luminance (channel < 0) or one channel, display-encoded in the profile.
fn ltValue(c: vec3f, channel: i32) -> f32 {
  var v = c;
  if (ltDisplay()) {
    v = encodeDisplay(c);
  }
  if (channel == 0) { return v.r; }
  if (channel == 1) { return v.g; }
  if (channel == 2) { return v.b; }
  return dot(v, vec3f(0.2126, 0.7152, 0.0722));
}

fn ltTone(value: f32) -> f32 {
  let t = gridToneCurve(value, letters.tone.x, letters.tone.y, letters.tone.z);
  return select(t, 1.0 - t, letters.style.z > 0.5);
}

fn ltAverage(origin: vec2f, size: vec2f) -> vec4f {
  return ditherTextAverage(src_tex, origin, size, 0.5, ltRes(), ltDisplay());
}

fn ltMaskAt(q: vec2f) -> f32 {
  return textureSampleLevel(mask_tex, src_sampler, q / ltRes(), 0.0).a;
}

fn ltNoise(x: i32, y: i32) -> f32 {
  let t = textureLoad(noise_tex, vec2i(x & 63, y & 63), 0);
  return (round(t.r * 255.0) * 256.0 + round(t.g * 255.0) + 0.5) / 4096.0;
}

fn ltWord(t: vec4f) -> f32 {
  return round(t.r * 255.0) * 256.0 + round(t.g * 255.0);
}

fn ltInfo(glyph: u32, row: u32) -> vec4f {
  let size = textureDimensions(info_tex);
  let x = glyph % 64u;
  let y = 2u * (glyph / 64u) + row;
  if (y >= size.y || x >= size.x) {
    return vec4f(0.0);
  }
  return textureLoad(info_tex, vec2u(x, y), 0);
}

fn ltShare(glyph: u32) -> f32 {
  return ltWord(ltInfo(glyph, 0u)) / 65535.0;
}

// Coverage of glyph `glyph` at its letter position f (0..1 over the region);
// nothing outside the region or past the last glyph.
fn ltCoverage(glyph: u32, f: vec2f) -> f32 {
  if (any(f < vec2f(0.0)) || any(f > vec2f(1.0))) {
    return 0.0;
  }
  let count = letters.atlas.z + letters.atlas.w;
  if (f32(glyph) >= count) {
    return 0.0;
  }
  let cols = max(letters.atlas.x, 1.0);
  let rows = max(letters.atlas.y, 1.0);
  let tile = vec2f(f32(glyph % u32(cols)), f32(glyph / u32(cols)));
  let inTile = (letters.region.xy + f * letters.region.zw) / 128.0;
  let t = ditherTextSample(atlas_tex, (tile + clamp(inTile, vec2f(0.0), vec2f(1.0))) / vec2f(cols, rows), false);
  return max(max(t.r, t.g), max(t.b, t.a));
}

fn ltCoverageGlow(glyph: u32, f: vec2f) -> f32 {
  var coverage = ltCoverage(glyph, f);
  let glow = letters.screen.w;
  if (glow > 0.001) {
    let r = 0.14 * 128.0 / max(letters.region.zw, vec2f(1.0));
    let soft = (coverage + ltCoverage(glyph, f + r) + ltCoverage(glyph, f + vec2f(-r.x, r.y)) +
                ltCoverage(glyph, f + vec2f(r.x, -r.y)) + ltCoverage(glyph, f - r)) * 0.2;
    coverage = clamp(coverage + max(soft - coverage, 0.0) * glow, 0.0, 1.0);
  }
  return coverage;
}

fn ltRowStart(row: u32) -> u32 {
  var h = (row + 1u) * 2654435761u;
  h = h ^ (h >> 15u);
  h = h * 2246822519u;
  return h >> 8u;
}

fn ltBoxLuma(c: vec2f, spread: f32) -> f32 {
  var sum = 0.0;
  for (var j = 0; j < 3; j = j + 1) {
    for (var i = 0; i < 3; i = i + 1) {
      let q = c + vec2f(f32(i - 1), f32(j - 1)) * spread / 3.0;
      sum = sum + ltValue(ltSource(q).rgb, -1);
    }
  }
  return sum / 9.0;
}

struct Ink {
  color: vec3f,
  lift: f32,
  light: bool,
}

fn ltAmount(ink: Ink, v: f32) -> f32 {
  var light = v;
  if (ltDisplay()) {
    light = decodeDisplay(vec3f(v)).x;
  }
  if (!ink.light) {
    light = 1.0 - light;
  }
  return clamp(light / ink.lift, 0.0, 1.0);
}

fn markAt(q: vec2f, channel: i32, plate: vec3f) -> Mark {
  let cellSize = letters.cell.xy;
  let drawSize = letters.cell.zw;
  let res = ltRes();
  let cell = floor(vec2f(ditherTextDivide(q.x, cellSize.x), ditherTextDivide(q.y, cellSize.y)));
  let origin = cell * cellSize;
  let local = q - origin;
  let toneCode = letters.style.w;
  var paper = Mark(plate, 0.0);
  if (toneCode < 0.5 && (local.x >= drawSize.x || local.y >= drawSize.y)) {
    return paper;
  }
  var shrink = vec2f(1.0);
  if (toneCode > 0.5) {
    shrink = clamp(drawSize / cellSize, vec2f(0.05), vec2f(1.0));
  }
  let avg = ltAverage(origin, cellSize);
  if (avg.a < 10.0 / 255.0) {
    return paper;
  }
  let v = ltTone(ltValue(avg.rgb, channel));

  // Lane: 0 dither, 1 phrase, 2 second phrase.
  var lane = 0;
  if (letters.look.y > 0.5) {
    lane = 0;
  } else if (letters.style.x > 1.5) {
    lane = 1;
  } else {
    var text = v < letters.tone.w;
    if (letters.style.x > 0.5) {
      text = v >= letters.tone.w;
    }
    if (text) {
      lane = 1;
    } else if (letters.atlas.w > 0.5) {
      lane = 2;
    }
  }

  var ink = Ink(letters.fg.rgb, 1.0, letters.ink.z > 0.5);
  if (lane == 2) {
    ink = Ink(letters.fg2.rgb, 1.0, letters.ink.w > 0.5);
  } else {
    let mode = letters.ink.y;
    if (mode > 0.5 && mode < 3.5) {
      ink.color = avg.rgb;
      if (mode > 2.5) {
        ink.color = avg.rgb + (letters.fg.rgb - avg.rgb) * 0.32;
      }
      if (ink.light) {
        let top = max(max(ink.color.r, ink.color.g), max(ink.color.b, 0.0001));
        ink.color = ink.color / top;
        ink.lift = max(dot(ink.color, vec3f(0.2126, 0.7152, 0.0722)), 0.0001);
      }
    }
  }
  let gain = max(letters.look.x, 0.0);
  let inkColor = ink.color * (1.0 + (gain - 1.0) * clamp(v, 0.0, 1.0));
  let kCell = ltAmount(ink, v);

  // The dither block under q.
  let d = max(letters.grid.w, 0.0001);
  let blk = ditherTextBlockAt(dm, q, d, res);
  let blockTone = clamp(ltTone(ltValue(ltSource(blk.block * d).rgb, channel)) + blk.level + blk.grain, 0.0, 1.0);
  var kPix = ltAmount(ink, blockTone);
  let at = vec2i(blk.block + ditherMotionPatternOffset(dm));
  let style = letters.style.y;
  var threshold = 0.5;
  if (style > 4.5) {
    threshold = ltNoise(at.x, at.y);
  } else if (style > 3.5) {
    threshold = ditherTextBayer(0.0, at);
  } else if (style < 2.5) {
    threshold = ditherTextBayer(style, at);
  }
  threshold = clamp(threshold + blk.shift, 0.0, 1.0);
  let inSquare = all(abs(q - blk.centre) <= vec2f(blk.inkScale * d * 0.5));

  if (lane == 0) {
    if (letters.look.y > 0.5) {
      let m = ltMaskAt(q);
      kPix = m * (0.14 + 0.86 * kPix) + (1.0 - m) * 0.16 * kPix;
    }
    var filled = false;
    if (style > 3.5 && style < 4.5) {
      let kDot = ltAmount(ink, clamp(v + blk.level, 0.0, 1.0));
      filled = distance(local, cellSize * 0.5) <= sqrt(kDot * cellSize.x * cellSize.y / 3.14159265) * blk.inkScale;
    } else {
      filled = inSquare && kPix > threshold;
    }
    return Mark(inkColor, select(0.0, 1.0, filled));
  }

  // The letter of this cell.
  var phraseCount = max(letters.atlas.z, 1.0);
  var base = 0u;
  if (lane == 2) {
    phraseCount = max(letters.atlas.w, 1.0);
    base = u32(letters.atlas.z);
  }
  let cols = max(letters.grid.x, 1.0);
  let col = u32(cell.x);
  let row = u32(cell.y);
  let len = u32(phraseCount);
  var gl = (row * u32(cols) + col) % len;
  if (letters.screen.z > 0.5) {
    gl = (ltRowStart(row) % len + col % len) % len;
  }
  var flicker = 1.0;
  if (letters.anim.x > 0.5) {
    let l = ditherTextAnimate(gl, len, cell, letters.anim.y, letters.frame.w, letters.anim.z, letters.anim.w);
    gl = l.glyph;
    flicker = l.flicker;
  }

  var angle = 0.0;
  if (letters.look.z > 0.5) {
    let offsets = array<vec2f, 5>(vec2f(0.5, 0.5), vec2f(0.25, 0.25), vec2f(0.75, 0.25), vec2f(0.25, 0.75),
                                  vec2f(0.75, 0.75));
    var m = 0.0;
    for (var i = 0u; i < 5u; i = i + 1u) {
      m = m + ltMaskAt(origin + offsets[i] * cellSize);
    }
    if (m / 5.0 > 0.5) {
      angle = 1.5707963;
    }
  }
  let turn = letters.look.w;
  if (turn > 0.0) {
    let c = origin + cellSize * 0.5;
    let spread = 2.4 * cellSize.y;
    let h = vec2f(cellSize.y * 0.5, 0.0);
    let gx = ltBoxLuma(c + h, spread) - ltBoxLuma(c - h, spread);
    let gy = ltBoxLuma(c + h.yx, spread) - ltBoxLuma(c - h.yx, spread);
    let g = length(vec2f(gx, gy));
    if (g > 1e-5) {
      var theta = atan2(gy, gx) + 1.5707963;
      if (theta > 1.5707963) { theta = theta - 3.14159265; }
      if (theta <= -1.5707963) { theta = theta + 3.14159265; }
      angle = angle + theta * min(1.0, g / 0.03) * min(turn, 1.0);
    }
  }
  let ca = cos(-angle);
  let sa = sin(-angle);
  let rel = local / cellSize - 0.5;
  let f = vec2f(ca * rel.x - sa * rel.y, sa * rel.x + ca * rel.y) / shrink + 0.5;
  let glyph = base + gl;
  let shrinkArea = shrink.x * shrink.y;

  if (toneCode < 0.5) {
    return Mark(inkColor, ltCoverageGlow(glyph, f) * flicker);
  }
  if (toneCode < 1.5) {
    let g = clamp(ltShare(glyph) * shrinkArea, 0.001, 0.49);
    let m = ltCoverage(glyph, f);
    var letterOn = false;
    var fillOn = false;
    if (kCell <= 0.5) {
      letterOn = kPix >= g || kPix / g > threshold;
      fillOn = kPix > g && (kPix - g) / (1.0 - g) > threshold;
    } else {
      fillOn = kPix >= 1.0 - g || kPix / (1.0 - g) > threshold;
      letterOn = kPix > 1.0 - g && (kPix - (1.0 - g)) / g > threshold;
    }
    let k = m * select(0.0, 1.0, letterOn) * flicker + (1.0 - m) * select(0.0, 1.0, fillOn && inSquare);
    return Mark(inkColor, k);
  }
  if (toneCode < 2.5) {
    let ps = letters.frame.z;
    let screenN = max(letters.screen.y, 1.0);
    let tiles = max(letters.screen.x, 1.0);
    let tile = vec2f(f32(glyph % u32(tiles)), f32(glyph / u32(tiles)));
    let region = max(letters.region.zw, vec2f(1.0));
    var count = 0.0;
    for (var j = 0; j < 3; j = j + 1) {
      for (var i = 0; i < 3; i = i + 1) {
        let o = vec2f(f32(i - 1) / 3.0 + 0.0137, f32(j - 1) / 3.0 + 0.0091) * ps;
        let lq = (local + o) / cellSize - 0.5;
        let fs = vec2f(ca * lq.x - sa * lq.y, sa * lq.x + ca * lq.y) / shrink + 0.5;
        let fc = clamp(fs, vec2f(0.0), vec2f(0.99999));
        let texel = vec2i(tile * region + floor(fc * region));
        var thr = (ltWord(textureLoad(screen_tex, texel, 0)) + 0.5) / screenN;
        let depth = max(max(-fs.x, fs.x - 1.0), max(-fs.y, fs.y - 1.0));
        if (depth > 0.0) {
          thr = thr + (0.99999 - thr) * clamp(depth * 4.0, 0.0, 1.0);
        }
        if (kCell > thr) {
          count = count + 1.0;
        }
      }
    }
    return Mark(inkColor, count / 9.0 * (1.0 + (flicker - 1.0) * 0.5));
  }
  if (toneCode < 3.5) {
    let g = clamp(ltShare(glyph) * shrinkArea, 0.001, 0.49);
    let u = ltNoise(i32(col), i32(row));
    let m = ltCoverage(glyph, f);
    var k = 0.0;
    if (kCell < g) {
      k = select(0.0, m, u < kCell / g);
    } else if (kCell < 1.0 - g) {
      k = select(m, 1.0 - m, u < (kCell - g) / (1.0 - 2.0 * g));
    } else {
      k = select(1.0 - m, 1.0, u < (kCell - (1.0 - g)) / g);
    }
    return Mark(inkColor, k);
  }

  // Overstrikes laid from the paper.
  let levels = ltInfo(glyph, 1u) * shrinkArea;
  let ladder = array<f32, 5>(0.0, levels.x, levels.y, levels.z, levels.w);
  var shown = v;
  if (!ltDisplay()) {
    shown = encodeDisplay(vec3f(v)).x;
  }
  if (!ink.light) {
    shown = 1.0 - shown;
  }
  let goal = ladder[4] * pow(clamp(shown, 0.0, 1.0), 1.1);
  var strikes = 0u;
  for (var s = 1u; s < 5u; s = s + 1u) {
    if (goal > ladder[s]) {
      strikes = s;
    }
  }
  if (strikes < 4u) {
    let lo = ladder[strikes];
    let hi = ladder[strikes + 1u];
    if (hi > lo && (goal - lo) / (hi - lo) > ltNoise(i32(col), i32(row))) {
      strikes = strikes + 1u;
    }
  }
  let shifts = array<vec2f, 4>(vec2f(0.0, 0.0), vec2f(3.0, 0.0), vec2f(0.0, 3.0), vec2f(-3.0, 3.0));
  var color = plate;
  var left = 1.0;
  for (var s = 0u; s < strikes; s = s + 1u) {
    let g = base + (gl + s) % len;
    let fs = f - shifts[s] / max(letters.region.zw, vec2f(1.0));
    let opacity = 0.72 + 0.22 * ltNoise(7 * i32(col) + 13 * i32(s), 11 * i32(row) + 5 * i32(s));
    let m = ltCoverage(g, fs) * opacity;
    if (ink.light) {
      color = 1.0 - (1.0 - color) * (1.0 - m * inkColor);
    } else {
      color = color * (1.0 - m * (1.0 - inkColor));
    }
    left = left * (1.0 - m);
  }
  return Mark(color, select(1.0 - left, 1.0, channel < 0));
}

fn sampleLetters(p: vec2f) -> vec4f {
  let ps = letters.frame.z;
  let res = ltRes();
  var matte = clamp(ditherTextSample(src_tex, p / res, true).a, 0.0, 1.0);
  if (matte < 10.0 / 255.0) {
    matte = 0.0;
  }
  let transparent = letters.ink.x > 0.5;
  var plate = vec4f(letters.bg.rgb, matte);
  if (transparent) {
    plate = vec4f(0.0);
  }
  if (letters.cell.z <= 0.0 || letters.cell.w <= 0.0) {
    return plate;
  }
  let frag = (floor(vec2f(ditherTextDivide(p.x, ps), ditherTextDivide(p.y, ps))) + 0.5) * ps;
  if (letters.ink.y > 3.5) {
    var k = vec3f(0.0);
    for (var c = 0; c < 3; c = c + 1) {
      let m = markAt(frag + vec2f(f32(c) * letters.cell.x / 3.0, 0.0), c, plate.rgb);
      k[c] = m.k;
    }
    let color = plate.rgb + (letters.fg.rgb - plate.rgb) * k;
    var alpha = matte;
    if (transparent) {
      alpha = max(max(k.r, k.g), k.b) * matte;
    }
    return vec4f(color, alpha);
  }
  let m = markAt(frag, -1, plate.rgb);
  let color = plate.rgb + (m.color - plate.rgb) * m.k;
  var alpha = matte;
  if (transparent) {
    alpha = m.k * matte;
  }
  return vec4f(color, alpha);
}

@fragment
fn fs_dithertext_letters(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let n = ditherTextSubsamples(letters.frame.z);
  var sum = vec4f(0.0);
  for (var k = 0u; k < n * n; k = k + 1u) {
    sum = sum + sampleLetters(pos.xy + ditherTextSubsample(k, n));
  }
  return sum / f32(n * n);
}
