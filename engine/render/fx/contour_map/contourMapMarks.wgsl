// Contour map marks: instanced quads placed wholly in the vertex stage.
// Candidate k of a tile grid of spacing s rides level slot k mod N of its
// tile: a hashed point is pulled onto its level along the gradient, may
// march along the contour, and carries a glyph row, a box, a label, a tick
// or a hero bead. Fragments cover boxes with a soft edge and glyphs from
// the contour atlas. `unit` is the page's pixel unit (the pixel scale on
// the canvas page, 1 at raster scale 1).
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/contour_map/contourMapShared.wgsl"

struct CmCandidate {
  valid: bool,
  centre: vec2f,
  normal: vec2f,
  tangent: vec2f,
  h: vec4f,
}

fn cmCandidate(mp: MapParams, field: texture_2d<f32>, k: u32, s: f32, salt: f32, march: bool) -> CmCandidate {
  var c = CmCandidate(false, vec2f(0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec4f(0.0));
  let n = u32(cmLevelCount(mp));
  let slot = k % n;
  let t = k / n;
  let tilesX = u32(max(1.0, ceil(mp.size.x / s)));
  let tile = vec2f(f32(t % tilesX), f32(t / tilesX));
  let seedPoint = tile + vec2f(repro_mul(0.37, f32(slot)));
  c.h = vec4f(cmHashSeed(mp, seedPoint, 41.0), cmHashSeed(mp, seedPoint, 59.0), cmHashSeed(mp, seedPoint, 73.0),
              cmHashSeed(mp, seedPoint, repro_add(97.0, salt)));
  let level = cmLevel(mp, i32(slot));
  if (!cmDrawn(level)) { return c; }
  let cs = cmCell(mp);
  var centre = (tile + 0.12 + c.h.xy * 0.76) * s;
  var g = cmGradient(mp, field, centre / cs);
  var g2 = dot(g, g);
  if (g2 < 0.000001) { return c; }
  let correction = g * (level - cmFieldAt(mp, field, centre / cs)) / max(0.000001, g2) * cs;
  if (length(correction) > 0.72 * s) { return c; }
  centre = centre + correction;
  g = cmGradient(mp, field, centre / cs);
  if (length(g) < 0.0001 || abs(cmFieldAt(mp, field, centre / cs) - level) > 0.035) { return c; }
  let reach = 0.1 * s;
  if (any(centre < vec2f(-reach)) || any(centre > mp.size.xy + reach)) { return c; }
  var normal = g / max(0.0001, length(g));
  if (march && mp.misc.z > 0.0) {
    let D = clamp(mp.misc.z, 0.0, 1.0);
    let wave = (1.0 - reproducibleCos(6.2831853 * max(1.0, mp.spare.z) * mp.spare.y)) / 2.0;
    let direction = select(-1.0, 1.0, c.h.x < 0.5);
    centre = centre + vec2f(-normal.y, normal.x) * direction * 0.75 * mp.mapMarks.y * D * wave;
    let g1 = cmGradient(mp, field, centre / cs);
    let s2 = dot(g1, g1);
    if (s2 > 0.000001) {
      centre = centre + g1 * (level - cmFieldAt(mp, field, centre / cs)) / s2 * cs;
    }
  }
  c.valid = true;
  c.centre = centre;
  c.normal = normal;
  c.tangent = vec2f(-normal.y, normal.x);
  return c;
}

// What the fragments of one mark need.
struct CmMark {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) centre: vec2f,
  @location(1) @interpolate(flat) basisX: vec2f,
  @location(2) @interpolate(flat) halfSize: vec2f,
  @location(3) @interpolate(flat) knock: vec2f,
  @location(4) @interpolate(flat) colour: vec4f,
  // kind (0 glyph, 1 box, 2 label), glyph index, validity, glow width
  @location(5) @interpolate(flat) info: vec4f,
}

const CM_CORNERS = array<vec2f, 6>(vec2f(-1.0, -1.0), vec2f(1.0, -1.0), vec2f(-1.0, 1.0), vec2f(-1.0, 1.0),
                                   vec2f(1.0, -1.0), vec2f(1.0, 1.0));

fn cmFeatures(mp: MapParams, field: texture_2d<f32>, centre: vec2f) -> vec4f {
  let p = centre / cmCell(mp);
  let colour = cmColourAt(mp, field, p);
  var edge = 0.0;
  if (mp.flags.z > 0.5) { edge = clamp(length(cmGradient(mp, field, p)) * 1.6, 0.0, 1.0); }
  return vec4f(cmFieldAt(mp, field, p), colour.x, colour.y, edge);
}

fn cmBinary(u: f32) -> f32 {
  if (u < 0.30) { return 11.0; }
  if (u < 0.58) { return 12.0; }
  if (u < 0.82) { return 13.0; }
  return 14.0;
}

fn cmArrow(tangent: vec2f) -> f32 {
  if (abs(tangent.x) > abs(tangent.y)) { return select(20.0, 19.0, tangent.x > 0.0); }
  return select(22.0, 21.0, tangent.y > 0.0);
}

// Corner `corner` of a quad of half size `h` on the basis, in clip space.
fn cmClip(mp: MapParams, centre: vec2f, bx: vec2f, h: vec2f, corner: u32) -> vec4f {
  let c = CM_CORNERS[corner];
  let by = vec2f(-bx.y, bx.x);
  let pixel = round((centre + bx * c.x * h.x + by * c.y * h.y) * 256.0) / 256.0;
  return vec4f(2.0 * pixel.x / mp.size.x - 1.0, 1.0 - 2.0 * pixel.y / mp.size.y, 0.0, 1.0);
}

// quad: 0 the mark, 1 the knockout, 2 the glow.
fn cmMarkVertex(mp: MapParams, mv: MovesParams, field: texture_2d<f32>, vertex: u32, instance: u32, quad: u32,
                unit: f32) -> CmMark {
  let gs = mp.atlas.w;
  let sub = instance % 4u;
  let cand = cmCandidate(mp, field, instance / 4u, max(2.0, mp.mapMarks.y), 0.0, true);
  let h = cand.h;
  var valid = cand.valid;
  var kind = 0.0;
  if (h.z < mp.mapMarks.z) {
    kind = 1.0;
  } else if (h.z < mp.mapMarks.z + mp.mapMarks.w * 0.3) {
    kind = 2.0;
  }
  let hero = mp.mapExtras.y > 0.0 && h.w < mp.mapExtras.y * 0.22;
  var count = 1.0;
  var spacing = 0.0;
  if (kind == 0.0) {
    count = 1.0 + floor(4.0 * h.x * h.x);
    spacing = gs * 1.35;
  } else if (kind == 2.0) {
    count = 2.0 + floor(3.0 * h.y);
    spacing = gs * 0.75;
  }
  if (f32(sub) >= count || h.y < 0.16) { valid = false; }
  var centre = cand.centre + cand.tangent * (f32(sub) - (count - 1.0) / 2.0) * spacing;

  var halfSize = vec2f(gs);
  var knock = vec2f(0.55 * gs);
  if (kind == 2.0) { knock = vec2f(0.42 * gs, 0.55 * gs); }
  if (kind == 1.0) {
    let longSide = gs * (1.1 + 1.1 * h.x) * mp.mapExtras.w;
    let shortSide = gs * (0.55 + 0.35 * h.y) * mp.mapExtras.w;
    let t = cand.tangent;
    if (abs(t.x) > 1.4 * abs(t.y)) {
      halfSize = vec2f(longSide, shortSide) / 2.0;
    } else if (abs(t.y) > 1.4 * abs(t.x)) {
      halfSize = vec2f(shortSide, longSide) / 2.0;
    } else {
      halfSize = vec2f((longSide + shortSide) / 4.0);
    }
    knock = halfSize + max(0.5, unit);
  }

  let seed = mp.flags.y;
  let u = cmHash(vec2f(repro_add(repro_mul(h.x, 91.7), repro_mul(29.0, f32(sub))),
                       repro_add(repro_mul(h.y, 91.7), repro_mul(11.0, seed))));
  var glyph = cmBinary(u);
  let glyphSet = i32(mp.flags.x + 0.5);
  if (glyphSet == 1) {
    glyph = cmArrow(cand.tangent);
  } else if (glyphSet == 2) {
    glyph = 15.0 + floor(4.0 * u);
  } else if (glyphSet == 3) {
    if (u < 0.5) {
      glyph = cmBinary(2.0 * u);
    } else if (u < 0.75) {
      glyph = 15.0 + floor(16.0 * (u - 0.5));
    } else {
      glyph = cmArrow(cand.tangent);
    }
  }
  if (kind == 2.0) {
    let dh = cmHash(vec2f(repro_add(repro_mul(h.z, 57.3), repro_mul(47.0, f32(sub))),
                          repro_add(repro_mul(h.w, 57.3), 13.0)));
    let d = min(9.0, floor(10.0 * dh));
    glyph = select(select(21.0 + d, 14.0, d == 1.0), 11.0, d == 0.0);
  }

  var glow = mp.mapExtras.z;
  if (hero) { glow = max(glow, 9.0 * unit) * 1.6; }
  let gain = max(mp.spare.x, 0.0);
  var colour = vec4f(mp.fg.rgb * gain, 0.95);
  if (kind == 1.0) { colour = vec4f(min(vec3f(1.0), mp.fg.rgb + 40.0 / 255.0) * gain, 0.9); }
  if (hero) { colour = vec4f(mp.accent.rgb * gain, 0.95); }
  if (hero && mp.misc.z > 0.0) {
    let D = clamp(mp.misc.z, 0.0, 1.0);
    if (cmHash(vec2f(repro_mul(h.y, 91.7), 309.0)) < 0.35 * D) {
      let phase = max(1.0, mp.spare.z) * mp.spare.y + cmHash(vec2f(repro_mul(h.x, 57.3), 311.0));
      let bump = pow(max(0.0, reproducibleSin(6.2831853 * phase)), 8.0);
      colour.a = colour.a * (1.0 - 0.7 * D * bump);
    }
  }
  if (valid && movesActive(mv)) {
    let features = cmFeatures(mp, field, centre);
    let n = centre / max(mp.size.xy, vec2f(1.0));
    let factor = movesSizeFactor(mv, features, 0.625, n) * 1.6;
    if (factor <= 0.004) {
      valid = false;
    } else {
      centre = centre + movesOffset(mv, features, n, max(4.0 * unit, gs), mp.size.xy);
      let f = clamp(factor, 0.55, 1.8);
      halfSize = halfSize * f;
      knock = knock * f;
      colour.a = colour.a * clamp(factor, 0.0, 1.0);
    }
  }

  var extent = halfSize;
  if (quad == 1u) { extent = knock; }
  if (quad == 2u) { extent = halfSize + (2.0 * glow + 1.0); }
  if (!valid) { extent = vec2f(0.001); }
  var mark: CmMark;
  mark.position = cmClip(mp, centre, vec2f(1.0, 0.0), extent, vertex % 6u);
  mark.centre = centre;
  mark.basisX = vec2f(1.0, 0.0);
  mark.halfSize = halfSize;
  mark.knock = knock;
  mark.colour = colour;
  mark.info = vec4f(kind, glyph, select(0.0, 1.0, valid), glow);
  return mark;
}

fn cmTickVertex(mp: MapParams, mv: MovesParams, field: texture_2d<f32>, vertex: u32, instance: u32, unit: f32) -> CmMark {
  let gs = mp.atlas.w;
  let cand = cmCandidate(mp, field, instance, max(2.0, 1.6 * gs), 211.0, false);
  var valid = cand.valid && cand.h.z < mp.mapExtras.x;
  var centre = cand.centre;
  var halfSize = vec2f(0.19 * gs, max(0.25 * unit, mp.mapLevels.w / 2.0));
  var colour = vec4f(mp.fg.rgb * max(mp.spare.x, 0.0), mp.mapMarks.x);
  if (mp.misc.z > 0.0) {
    let D = clamp(mp.misc.z, 0.0, 1.0);
    let phase = max(1.0, mp.spare.w) * mp.spare.y + cmHashSeed(mp, centre, 307.0);
    colour.a = colour.a * (1.0 - 0.45 * D * (0.5 + 0.5 * reproducibleSin(6.2831853 * phase)));
  }
  if (valid && movesActive(mv)) {
    let features = cmFeatures(mp, field, centre);
    let n = centre / max(mp.size.xy, vec2f(1.0));
    let factor = movesSizeFactor(mv, features, 0.625, n) * 1.6;
    if (factor <= 0.004) {
      valid = false;
    } else {
      centre = centre + movesOffset(mv, features, n, max(4.0 * unit, gs), mp.size.xy);
      halfSize = halfSize * clamp(factor, 0.55, 1.8);
      colour.a = colour.a * clamp(factor, 0.0, 1.0);
    }
  }
  var extent = halfSize;
  if (!valid) { extent = vec2f(0.001); }
  var mark: CmMark;
  mark.position = cmClip(mp, centre, cand.normal, extent, vertex % 6u);
  mark.centre = centre;
  mark.basisX = cand.normal;
  mark.halfSize = halfSize;
  mark.knock = halfSize;
  mark.colour = colour;
  mark.info = vec4f(1.0, 0.0, select(0.0, 1.0, valid), 0.0);
  return mark;
}

fn cmLocal(m: CmMark, pixel: vec2f) -> vec2f {
  let d = pixel - m.centre;
  let by = vec2f(-m.basisX.y, m.basisX.x);
  return vec2f(dot(d, m.basisX), dot(d, by));
}

fn cmBoxCoverage(l: vec2f, h: vec2f) -> f32 {
  return 1.0 - smoothstep(-0.75, 0.75, max(abs(l.x) - h.x, abs(l.y) - h.y));
}

fn cmGlyphCoverage(mp: MapParams, atlas: texture_2d<f32>, samp: sampler, glyph: f32, l: vec2f) -> f32 {
  let uv = l / max(1.0, 2.0 * mp.atlas.w) + 0.5;
  if (any(uv < vec2f(0.0)) || any(uv > vec2f(1.0))) { return 0.0; }
  let cols = max(mp.atlas.x, 1.0);
  let rows = max(mp.atlas.y, 1.0);
  let g = u32(max(glyph, 0.0));
  let tile = vec2f(f32(g % u32(cols)), f32(g / u32(cols)));
  return textureSampleLevel(atlas, samp, (tile + uv) / vec2f(cols, rows), 0.0).a;
}

fn cmMarkCoverage(mp: MapParams, m: CmMark, atlas: texture_2d<f32>, samp: sampler, pixel: vec2f) -> f32 {
  let l = cmLocal(m, pixel);
  if (m.info.x == 1.0) { return cmBoxCoverage(l, m.halfSize); }
  return cmGlyphCoverage(mp, atlas, samp, m.info.y, l);
}

fn cmGlow(mp: MapParams, m: CmMark, atlas: texture_2d<f32>, samp: sampler, pixel: vec2f) -> f32 {
  let glow = m.info.w;
  if (glow <= 0.5) { return 0.0; }
  let l = cmLocal(m, pixel);
  if (m.info.x == 1.0) {
    let d = length(max(abs(l) - m.halfSize, vec2f(0.0)));
    let sigma = max(0.5, 0.48 * glow);
    return reproducibleExp(-0.5 * d * d / (sigma * sigma)) * 0.58;
  }
  let spread = max(0.5, 0.62 * glow);
  var sum = 0.0;
  var weights = 0.0;
  for (var j = -2; j <= 2; j = j + 1) {
    for (var i = -2; i <= 2; i = i + 1) {
      let w = reproducibleExp(-0.5 * f32(i * i + j * j));
      sum = sum + w * cmGlyphCoverage(mp, atlas, samp, m.info.y, l + vec2f(f32(i), f32(j)) * spread);
      weights = weights + w;
    }
  }
  return 0.72 * sum / weights;
}

// What the tick, knockout and marker fragments draw where their mark shows.
fn cmTickColour(m: CmMark, pixel: vec2f) -> vec4f {
  return vec4f(m.colour.rgb, m.colour.a * cmBoxCoverage(cmLocal(m, pixel), m.halfSize));
}

fn cmKnockoutColour(m: CmMark, pixel: vec2f, rgb: vec3f) -> vec4f {
  return vec4f(rgb, cmBoxCoverage(cmLocal(m, pixel), m.knock));
}

fn cmMarkerColour(mp: MapParams, m: CmMark, atlas: texture_2d<f32>, samp: sampler, pixel: vec2f) -> vec4f {
  return vec4f(m.colour.rgb, m.colour.a * cmMarkCoverage(mp, m, atlas, samp, pixel));
}
