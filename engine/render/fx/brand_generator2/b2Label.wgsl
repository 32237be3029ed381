// The brand generator's label texts as label-atlas glyphs: coordinates,
// normalised position, index, colour, own words or score; and the analysis
// picture's mean around a point.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> stat: array<vec4f>;
@group(0) @binding(2) var small_tex: texture_2d<f32>;

// Up to 16 glyph indices, a byte each.
struct B2Text {
  g: vec4u,
  n: u32,
}

fn textPush(t: ptr<function, B2Text>, g: u32) {
  let n = (*t).n;
  if (n < LABEL_CHARS) {
    (*t).g[n / 4u] |= (g & 255u) << (8u * (n % 4u));
    (*t).n = n + 1u;
  }
}

fn textGlyph(t: B2Text, k: u32) -> u32 { return (t.g[k / 4u] >> (8u * (k % 4u))) & 255u; }

// A whole number's digits, at least `least` of them.
fn textNumber(t: ptr<function, B2Text>, value: f32, least: u32) {
  var v = value;
  if (v < 0.0) {
    textPush(t, 11u);
    v = -v;
  }
  var n = u32(min(v, 4.0e9));
  var digits: array<u32, 10>;
  var k = 0u;
  loop {
    digits[k] = n % 10u;
    n = n / 10u;
    k++;
    if ((n == 0u && k >= least) || k >= 10u) { break; }
  }
  for (var j = k; j > 0u; j--) { textPush(t, digits[j - 1u]); }
}

fn textHex(t: ptr<function, B2Text>, v: f32) {
  let b = u32(clamp(round(v * 255.0), 0.0, 255.0));
  let hi = b / 16u;
  let lo = b % 16u;
  textPush(t, select(hi + 5u, hi, hi < 10u));
  textPush(t, select(lo + 5u, lo, lo < 10u));
}

fn wordText(word: u32) -> B2Text {
  var t = B2Text(vec4u(0u), 0u);
  let base = STAT_WORDS + 5u * word;
  let count = min(u32(stat[base].x), LABEL_CHARS);
  for (var k = 0u; k < count; k++) { textPush(&t, u32(stat[base + 1u + k / 4u][k % 4u])); }
  return t;
}

fn labelText(kind: i32, site: u32, pos: vec2f, strength: f32) -> B2Text {
  var t = B2Text(vec4u(0u), 0u);
  if (kind == 3) {
    let c = b2PictureAround(small_tex, pos, params.analysis.zw);
    textPush(&t, 14u);
    for (var k = 0u; k < 3u; k++) { textHex(&t, c[k]); }
    return t;
  }
  if (kind == 4) {
    let words = u32(params.label2.w);
    if (words > 0u) { t = wordText(site % words); }
    return t;
  }
  // One or two numbers, each after up to two glyphs of its own.
  var values = vec2f(0.0);
  var least = vec2u(1u);
  var before = array<vec2u, 2>(vec2u(NO_SITE), vec2u(NO_SITE));
  var parts = 1u;
  if (kind == 0) {
    values = round(pos);
    before[1] = vec2u(10u, NO_SITE);
    parts = 2u;
  } else if (kind == 1) {
    let size = max(vec2f(1.0), params.frame.xy);
    values = vec2f(vec2u(max(round(pos / size * 1000.0), vec2f(0.0))) % vec2u(1000u));
    least = vec2u(3u);
    before[0] = vec2u(12u, NO_SITE);
    before[1] = vec2u(13u, 12u);
    parts = 2u;
  } else if (kind == 2) {
    values.x = f32(site % 100u);
    least.x = 2u;
  } else {
    values.x = round(strength * 100.0);
    least.x = 2u;
  }
  for (var k = 0u; k < parts; k++) {
    for (var g = 0u; g < 2u; g++) {
      if (before[k][g] != NO_SITE) { textPush(&t, before[k][g]); }
    }
    textNumber(&t, values[k], least[k]);
  }
  return t;
}

fn advanceOf(g: u32) -> f32 { return stat[STAT_ADVANCES + g / 4u][g % 4u]; }
