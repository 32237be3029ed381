// Glyph studio marks: each output pixel finds its cell (ring, base cell or
// calm big block), picks a glyph of the run by tone, at random or in reading
// order, and composes paper, fill, glyph, key, solid block and box in
// premultiplied display numbers, decoding to linear light once at the end.
// The moves program is this text with MOVES_ON set.
//! import "fx/glyph_studio/gsShared.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

const MOVES_ON: bool = false;

@group(0) @binding(1) var<uniform> moves: MovesParams;
@group(0) @binding(2) var grid_a: texture_2d<f32>;
@group(0) @binding(3) var grid_b: texture_2d<f32>;
@group(0) @binding(4) var l1_a: texture_2d<f32>;
@group(0) @binding(5) var l1_b: texture_2d<f32>;
@group(0) @binding(6) var l2_a: texture_2d<f32>;
@group(0) @binding(7) var l2_b: texture_2d<f32>;
@group(0) @binding(8) var l3_a: texture_2d<f32>;
@group(0) @binding(9) var l3_b: texture_2d<f32>;
@group(0) @binding(10) var soft_tex: texture_2d<f32>;
@group(0) @binding(11) var atlas_tex: texture_2d_array<f32>;
@group(0) @binding(12) var box_tex: texture_2d<f32>;
@group(0) @binding(13) var src_tex: texture_2d<f32>;
@group(0) @binding(14) var atlas_sampler: sampler;

struct GsSite {
  cell: vec2f,   // the cell in its level's units (ring: ai, ri)
  texel: vec2f,  // the texel in its level's grid
  id: vec2f,
  box: vec2f,
  q: vec2f,      // the pixel's offset from the cell centre
  place: vec2f,  // the moves' normalised place
  level: f32,
  seq: f32,
}

// A texel of level l (0 the base grid); off its grid reads uncovered.
fn gsTexelA(level: f32, t: vec2f) -> vec4f {
  let i = vec2i(t);
  if (t.x < 0.0 || t.y < 0.0) {
    return vec4f(0.0, 0.0, 0.0, -1.0);
  }
  var size: vec2u;
  if (level < 0.5) {
    size = textureDimensions(grid_a);
  } else if (level < 1.5) {
    size = textureDimensions(l1_a);
  } else if (level < 2.5) {
    size = textureDimensions(l2_a);
  } else {
    size = textureDimensions(l3_a);
  }
  if (u32(i.x) >= size.x || u32(i.y) >= size.y) {
    return vec4f(0.0, 0.0, 0.0, -1.0);
  }
  if (level < 0.5) {
    return textureLoad(grid_a, i, 0);
  } else if (level < 1.5) {
    return textureLoad(l1_a, i, 0);
  } else if (level < 2.5) {
    return textureLoad(l2_a, i, 0);
  }
  return textureLoad(l3_a, i, 0);
}

fn gsTexelB(level: f32, t: vec2f) -> vec4f {
  if (gsTexelA(level, t).w < -0.5 && level > 0.5) {
    return vec4f(0.0);
  }
  let i = vec2i(max(t, vec2f(0.0)));
  if (level < 0.5) {
    let size = textureDimensions(grid_b);
    if (t.x < 0.0 || t.y < 0.0 || u32(i.x) >= size.x || u32(i.y) >= size.y) {
      return vec4f(0.0);
    }
    return textureLoad(grid_b, i, 0);
  } else if (level < 1.5) {
    return textureLoad(l1_b, i, 0);
  } else if (level < 2.5) {
    return textureLoad(l2_b, i, 0);
  }
  return textureLoad(l3_b, i, 0);
}

fn gsSite(p0: vec2f) -> GsSite {
  var s: GsSite;
  let cw = gs.grid.x;
  let ch = gs.grid.y;
  if (gsLayoutIs(2.0)) {
    let centre = gs.frame.xy * 0.5;
    let d = p0 - centre;
    let ri = floor(length(d) / ch);
    let rc = (ri + 0.5) * ch;
    let n = max(1.0, floor(GS_TAU * rc / cw));
    let turn = gsTurn(n);
    let a = atan2(d.y, d.x) - turn;
    let ai = floor(fract(a / GS_TAU + 0.5) * n);
    let ac = (ai + 0.5) / n * GS_TAU - GS_PI + turn;
    let radial = vec2f(cos(ac), sin(ac));
    let tangent = vec2f(-radial.y, radial.x);
    let cp = centre + rc * radial;
    s.cell = vec2f(ai, ri);
    s.texel = s.cell;
    s.id = s.cell;
    s.box = vec2f(GS_TAU * rc / n, ch);
    s.q = vec2f(dot(p0 - cp, tangent), -dot(p0 - cp, radial));
    s.place = cp / gs.frame.xy;
    s.level = 0.0;
    s.seq = ai + ri * gs.glyph2.x;
    return s;
  }
  var pp = p0 + vec2f(gs.shift.x, 0.0);
  pp.x = pp.x + gsBrick(floor(pp.y / ch));
  if (gsLayoutIs(3.0)) {
    pp.y = pp.y - gs.shift.z * sin(pp.x / gs.shift.w * GS_TAU + gs.shift.y);
  } else if (gsLayoutIs(4.0)) {
    pp.y = pp.y - gs.shift.z * (gsSoftAt(soft_tex, p0) - 0.5) * 2.0;
  }
  let base = vec2f(cw, ch);
  s.cell = floor(pp / base);
  s.texel = s.cell - gs.origin.xy;
  s.box = base;
  s.level = 0.0;
  for (var l = 3; l >= 1; l = l - 1) {
    let fl = f32(l);
    if (fl > gs.grid.w + 0.5) {
      continue;
    }
    let span = exp2(fl);
    let b = floor(pp / (base * span));
    let t = b - gs.origin.xy / span;
    let tone = gsTexelA(fl, t).w;
    if (tone >= -0.5 && tone < 1.5) {
      s.cell = b;
      s.texel = t;
      s.box = base * span;
      s.level = fl;
      break;
    }
  }
  let cc = (s.cell + 0.5) * s.box;
  s.seq = floor((s.cell.x * s.box.x + 0.5 * cw) / cw) + floor((s.cell.y * s.box.y + 0.5 * ch) / ch) * gs.glyph2.x;
  s.id = s.cell + s.level * vec2f(7919.0, 3301.0);
  s.q = clamp(pp - cc, -s.box * 0.5, s.box * 0.5);
  s.place = (cc - vec2f(gs.shift.x, 0.0)) / gs.frame.xy;
  return s;
}

fn gsPcg(v: u32) -> u32 {
  let s = v * 747796405u + 2891336453u;
  let w = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
  return (w >> 22u) ^ w;
}

fn gsHash(id: vec2f, seed: f32) -> f32 {
  let i = vec2i(floor(id)) + vec2i(40000);
  let inner = gsPcg(bitcast<u32>(i32(floor(seed * 97.0)) + 7919));
  let h = gsPcg((bitcast<u32>(i.x) * 1973u) ^ gsPcg((bitcast<u32>(i.y) * 9277u) ^ inner));
  return f32(h) / 4294967295.0;
}

fn gsInk(i: f32) -> vec3f {
  return gs.inks[u32(clamp(i, 0.0, gs.glyph3.z - 1.0))].rgb;
}

fn gsAccentColour(h: f32) -> vec3f {
  return gs.accents[u32(clamp(floor(h * gs.glyph3.w), 0.0, gs.glyph3.w - 1.0))].rgb;
}

fn gsBlend(tn: f32) -> vec3f {
  let f = tn * (gs.glyph3.z - 1.0);
  let i = floor(f);
  return mix(gsInk(i), gsInk(i + 1.0), f - i);
}

fn gsSdBox(q: vec2f, half: vec2f) -> f32 {
  let d = abs(q) - half;
  return length(max(d, vec2f(0.0))) + min(max(d.x, d.y), 0.0);
}

fn gsSdRound(q: vec2f, half: vec2f, r: f32) -> f32 {
  let d = abs(q) - half + r;
  return length(max(d, vec2f(0.0))) + min(max(d.x, d.y), 0.0) - r;
}

fn gsOver(c: vec4f, colour: vec3f, a: f32) -> vec4f {
  return c * (1.0 - a) + vec4f(colour * a, a);
}

fn gsNeighbourTone(s: GsSite, d: vec2f, t: f32) -> f32 {
  var n = gsTexelA(s.level, s.texel + d).w;
  if (n < -0.5) {
    return t;
  }
  if (n > 1.5) {
    n = n - 2.0;
  }
  return n;
}

fn gsFeatures(s: GsSite) -> vec4f {
  let a = gsTexelA(s.level, s.texel);
  var edge = 0.0;
  if (moves.head.z > 0.5) {
    let t = a.w;
    let right = gsNeighbourTone(s, vec2f(1.0, 0.0), t);
    let down = gsNeighbourTone(s, vec2f(0.0, 1.0), t);
    edge = clamp(2.6 * length(vec2f(right - t, down - t)), 0.0, 1.0);
  }
  return movesFeatures(gsDecode(clamp(a.rgb, vec3f(0.0), vec3f(1.0))), edge);
}

@fragment
fn fs_marks(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p0 = frag.xy;
  let srcSize = vec2f(textureDimensions(src_tex));
  let at = vec2i(clamp(floor(p0 * srcSize / gs.frame.xy), vec2f(0.0), srcSize - 1.0));
  var matte = clamp(textureLoad(src_tex, at, 0).a, 0.0, 1.0);
  if (matte < 10.0 / 255.0) {
    matte = 0.0;
  }
  let paperA = gs.accent.w * matte;
  let paper = vec4f(gs.paper.rgb * paperA, paperA);
  var col = paper;

  var site = gsSite(p0);
  var landed = true;
  if (MOVES_ON && movesShift(moves)) {
    landed = false;
    for (var k = 0; k < 4; k = k + 1) {
      let offset = movesOffset(moves, gsFeatures(site), site.place, gs.grid.y, gs.frame.xy);
      let next = gsSite(p0 - offset);
      if (all(next.cell == site.cell) && next.level == site.level) {
        landed = true;
        break;
      }
      site = next;
    }
  }

  let a = gsTexelA(site.level, site.texel);
  let b = gsTexelB(site.level, site.texel);
  let covered = landed && a.w >= -0.5;
  let t = select(0.0, a.w, covered);
  let on = covered && gs.tone2.z <= t && t <= gs.tone2.w;
  let tn = clamp((t - gs.tone2.z) / max(gs.tone2.w - gs.tone2.z, 0.001), 0.0, 1.0);
  let cellCover = clamp(b.x, 0.0, 1.0);
  let colour = a.rgb;

  let seed = gs.glyph2.z;
  let r1 = gsHash(site.id, seed + 1.0);
  let S = gs.glyph2.y;
  var slot = 0.0;
  if (S > 0.5) {
    let raw = floor(gs.frame.w * S + 13.0 * r1);
    slot = raw - S * floor(raw / S);
  }
  let r2 = gsHash(site.id, seed + 7.0 + slot);
  let ra = gsHash(site.id, seed + 31.0 + slot);

  let N = gs.glyph0.x;
  var glyph: f32;
  if (gs.glyph3.x < 0.5) {
    glyph = floor(min(tn, 0.9999) * N + (r2 - 0.5) * 2.0 * gs.glyph3.y);
  } else if (gs.glyph3.x < 1.5) {
    glyph = floor(r2 * N);
  } else {
    let v = site.seq + slot;
    glyph = v - N * floor(v / N);
  }
  glyph = clamp(glyph, 0.0, N - 1.0);
  let isAccent = on && ra < gs.accent.x;
  if (isAccent && gs.glyph0.z > 0.5) {
    glyph = gs.glyph0.y + clamp(floor(gsHash(site.id, seed + 51.0) * gs.glyph0.z), 0.0, gs.glyph0.z - 1.0);
  }

  var g = gs.glyph1.x * mix(1.0, mix(gs.glyph1.z, 1.0, tn), gs.glyph1.y);
  if (MOVES_ON && movesActive(moves)) {
    g = g * movesSizeFactor(moves, gsFeatures(site), 0.625, site.place) / 0.625;
  }
  let side = max(site.box.y * g, 1.0);
  var q = site.q;
  if (gs.glyph1.w > 0.0 && on) {
    let gx = gsNeighbourTone(site, vec2f(1.0, 0.0), t) - gsNeighbourTone(site, vec2f(-1.0, 0.0), t);
    let gy = gsNeighbourTone(site, vec2f(0.0, 1.0), t) - gsNeighbourTone(site, vec2f(0.0, -1.0), t);
    var angle = 0.0;
    if (abs(gx) + abs(gy) > 0.004) {
      angle = atan2(gy, gx) - GS_PI * 0.5;
    }
    angle = angle * gs.glyph1.w;
    let c = cos(angle);
    let sn = sin(angle);
    q = vec2f(q.x * c + q.y * sn, -q.x * sn + q.y * c);
  }

  var uv: vec2f;
  var fit: vec2f;
  var lod: f32;
  if (gs.glyph0.w < 0.5) {
    uv = q / side + 0.5;
    fit = uv;
    lod = max(0.0, log2(128.0 / side));
  } else {
    let bb = textureLoad(box_tex, vec2i(i32(glyph), 0), 0);
    let bw = max(bb.zw - bb.xy, vec2f(0.02));
    let bx = max(site.box * g * 0.84, vec2f(1.0));
    fit = q / bx + 0.5;
    uv = bb.xy + fit * bw;
    lod = max(0.0, log2(max(128.0 * bw.x / bx.x, 128.0 * bw.y / bx.y)));
  }
  let sampled = textureSampleLevel(atlas_tex, atlas_sampler, uv, i32(glyph), lod).r;
  var coverage = 0.0;
  if (on && all(fit >= vec2f(0.0)) && all(fit <= vec2f(1.0)) && all(abs(q) <= site.box * 0.5)) {
    coverage = sampled;
  }

  let inks = gs.glyph3.z;
  var glyphColour: vec3f;
  let ink = gs.glyph2.w;
  if (ink < 0.5) {
    glyphColour = gsInk(0.0);
  } else if (ink < 1.5) {
    glyphColour = gsInk(floor(tn * inks));
  } else if (ink < 2.5) {
    glyphColour = gsInk(floor(r1 * inks));
  } else if (ink < 3.5) {
    glyphColour = gsInk(glyph - inks * floor(glyph / inks));
  } else if (ink < 4.5) {
    glyphColour = clamp(colour * 1.15, vec3f(0.0), vec3f(1.0));
  } else {
    glyphColour = gsBlend(tn);
  }
  let accentColour = gsAccentColour(gsHash(site.id, seed + 41.0));
  if (isAccent && gs.accent.y < 0.5) {
    glyphColour = accentColour;
  }

  let box = site.box;
  let gap = gs.fill1.y;
  let half = max(box * 0.5 - gap * 0.5, vec2f(0.5));
  let small = min(box.x, box.y);
  let radius = max(0.0, min(gs.fill1.z * small * 0.5, small * 0.5 - gap * 0.5));
  let aF = 1.0 - smoothstep(-0.6, 0.6, gsSdRound(site.q, half, radius));
  let fillOn = on && gs.fill0.x > 0.5 && gs.fill0.y <= t && t <= gs.fill0.z;
  let solid = on && gsHash(site.id, seed + 61.0) < gs.fill1.w;
  var fillColour: vec3f;
  let fink = gs.fill1.x;
  if (fink < 0.5) {
    fillColour = gs.fillColor.rgb;
  } else if (fink < 1.5) {
    fillColour = gsBlend(tn);
  } else if (fink < 2.5) {
    fillColour = gsInk(floor(gsHash(site.id, seed + 71.0) * inks));
  } else if (fink < 3.5) {
    fillColour = clamp(colour * 1.08, vec3f(0.0), vec3f(1.0));
  } else {
    fillColour = gsInk(floor(tn * inks));
  }

  var inkAlpha = 0.0;
  if (solid) {
    let blockColour = gsAccentColour(gsHash(site.id, seed + 81.0));
    inkAlpha = aF * cellCover;
    col = gsOver(col, blockColour, inkAlpha);
  } else if (isAccent && gs.accent.y > 0.5) {
    inkAlpha = aF * cellCover;
    col = gsOver(col, accentColour, inkAlpha);
    if (gs.accent.y < 1.5) {
      col = gsOver(col, gs.keyLetter.rgb, coverage * inkAlpha);
    }
  } else {
    if (fillOn) {
      inkAlpha = aF * cellCover;
      col = gsOver(col, fillColour, inkAlpha);
      let mode = gs.fill0.w;
      if (mode < 0.5) {
        col = mix(col, paper, coverage * aF);
        inkAlpha = inkAlpha * (1.0 - coverage * aF);
      } else if (mode < 1.5) {
        let ga = coverage * aF * cellCover;
        col = gsOver(col, glyphColour, ga);
        inkAlpha = inkAlpha + ga * (1.0 - inkAlpha);
      }
    } else {
      inkAlpha = coverage * cellCover;
      col = gsOver(col, glyphColour, inkAlpha);
    }
    if (on && gs.box0.x > 0.5 && gs.box0.y <= t && t <= gs.box0.z) {
      let d = abs(gsSdBox(site.q, max(box * 0.5 - gs.box1.x, vec2f(0.5))));
      let w = gs.box0.w * 0.5;
      let ba = (1.0 - smoothstep(w - 0.6, w + 0.6, d)) * cellCover;
      let bc = select(gs.boxColor.rgb, glyphColour, gs.box1.y > 0.5);
      col = gsOver(col, bc, ba);
      inkAlpha = inkAlpha + ba * (1.0 - inkAlpha);
    }
  }

  if (gs.box1.z > 0.0) {
    let s = 0.5 + 0.5 * cos(p0.y / gs.frame.y * gs.box1.w * GS_TAU);
    col = vec4f(col.rgb * mix(1.0, 0.35 + 0.65 * s, gs.box1.z), col.a);
  }
  if (col.a <= 0.00001) {
    return vec4f(0.0);
  }
  let shown = clamp(col.rgb / col.a, vec3f(0.0), vec3f(1.0));
  let gain = mix(1.0, mix(1.0, gs.accent.z, t), clamp(inkAlpha, 0.0, 1.0));
  return vec4f(gsDecode(shown) * gain, col.a);
}
