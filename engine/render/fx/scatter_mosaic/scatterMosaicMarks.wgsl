// Scatter mosaic marks: one instanced rectangle per cell and family (base,
// torn, chunk, floater, melt), placed in the vertex stage; the last
// rectangle to cover a pixel decides it.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/scatter_mosaic/scatterMosaicShared.wgsl"
//! import "fx/scatter_mosaic/scatterMosaicCover.wgsl"

struct MarkParams {
  plan: vec4f,  // family code, chunk columns, 0, 0
}

@group(0) @binding(1) var<uniform> mark: MarkParams;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var cells: texture_2d<f32>;
@group(0) @binding(4) var field: texture_2d<f32>;
@group(0) @binding(5) var melt_tex: texture_2d<f32>;
@group(0) @binding(6) var<uniform> moves: MovesParams;
@group(0) @binding(7) var<uniform> fieldMotion: FieldParams;

const SM_TAU: f32 = 6.28318530718;

struct SmOut {
  @builtin(position) pos: vec4f,
  @location(0) @interpolate(flat) colour: vec4f,
  @location(1) @interpolate(flat) paper: f32,
}

fn smCulled() -> SmOut {
  return SmOut(vec4f(2.0, 2.0, 0.0, 1.0), vec4f(0.0), 0.0);
}

fn smOnAt(c: i32, r: i32) -> bool {
  if (c < 0 || r < 0 || c >= i32(sm.size.z) || r >= i32(sm.size.w)) { return false; }
  return textureLoad(field, vec2i(c, r), 0).y > 0.5;
}

fn smOnFlat(i: i32) -> bool {
  let cols = i32(sm.size.z);
  if (i < 0 || i >= cols * i32(sm.size.w)) { return false; }
  return smOnAt(i % cols, i / cols);
}

fn smInk(cell: vec4f, dark: f32) -> vec3f {
  let m = clamp(sm.tone.w, 0.0, 1.0);
  let ink = select(mix(sm.fg.rgb, cell.rgb, m), sm.fg.rgb, m <= 0.001);
  return ink * mix(1.0, max(sm.hdr.x, 0.0), clamp(dark, 0.0, 1.0));
}

fn smGust(salt: i32, c: i32, r: i32, angle: f32) -> vec3f {
  if (sm.drift.x <= 0.0) { return vec3f(0.0, 0.0, 1.0); }
  let gust = sin((sm.drift.y + smHash(c, r, salt)) * SM_TAU) * sm.drift.x;
  let offset = vec2f(cos(angle), sin(angle)) * gust * sm.cell.x * 1.1;
  return vec3f(offset, 1.0 + gust * 0.12);
}

@vertex
fn vs_mark(@builtin(vertex_index) v: u32, @builtin(instance_index) instance: u32) -> SmOut {
  let k = i32(mark.plan.x);
  let i = i32(instance);
  let cols = i32(sm.size.z);
  let rows = i32(sm.size.w);
  let cs = vec2f(sm.cell.y, sm.cell.z);
  let seam = sm.hdr.y;
  var home = vec2i(i % cols, i / cols);
  var origin = vec2f(0.0);
  var size = vec2f(0.0);
  var paper = false;
  var alpha = 0.0;
  var ink = true;

  if (k == 2) {
    let ccols = max(1, i32(mark.plan.y));
    home = vec2i((i % ccols) * 2, (i / ccols) * 2);
  } else if (k == 4) {
    home = vec2i(i / rows, i % rows);
  }
  if (home.x >= cols || home.y >= rows) { return smCulled(); }
  let cellTex = textureLoad(cells, home, 0);
  let f = textureLoad(field, home, 0);
  let coverage = f.z;
  let dark = f.x;
  let c = home.x;
  let r = home.y;

  if (k == 0 || k == 1) {
    if (coverage < 10.0 / 255.0) { return smCulled(); }
    let lit = f.y > 0.5;
    var torn = false;
    if (lit) {
      var edge = !smOnFlat(i - 1) || !smOnFlat(i + 1);
      if (!edge) { edge = (r > 0 && !smOnAt(c, r - 1)) || (r < rows - 1 && !smOnAt(c, r + 1)); }
      torn = sm.place.y > 0.0 && edge && smHash(c, r, 201) < sm.place.y * 0.22;
    }
    if (k == 0) {
      if (torn || (!lit && !fieldActive(fieldMotion))) { return smCulled(); }
      origin = vec2f(home) * cs;
      size = cs + seam;
    } else {
      if (!torn) { return smCulled(); }
      let angle = smHash(c, r, 203) * SM_TAU;
      let dist = 2.0 + smHash(c, r, 205) * smHash(c, r, 207) * sm.place.y * 26.0;
      let s = select(2.0, 1.0, smHash(c, r, 209) < 0.75);
      let g = smGust(77, c, r, angle);
      let landing = vec2f(home) + vec2f(cos(angle), sin(angle)) * dist;
      origin = landing * cs + g.xy;
      size = cs * s * g.z + seam;
    }
    alpha = coverage;
  } else if (k == 2) {
    if (coverage < 10.0 / 255.0 || !(dark > 0.2 && dark < 0.75) || sm.place.x <= 0.0 ||
        smHash(c, r, 301) >= sm.place.x * 0.06) { return smCulled(); }
    let s = 2.0 + floor(smHash(c, r, 303) * 3.0);
    ink = smHash(c, r, 305) < 0.6;
    if (sm.drift.x > 0.0) {
      let ticks = max(sm.drift.z, 1.0);
      let raw = floor(sm.drift.y * ticks + smHash(c, r, 311) * ticks);
      let tick = i32(raw - floor(raw / ticks) * ticks);
      if (smHash(c, r, 911 + tick * 29) < 0.2 * sm.drift.x) { ink = !ink; }
    }
    paper = !ink;
    origin = vec2f(home) * cs;
    size = cs * s;
    alpha = coverage;
  } else if (k == 3) {
    if (coverage < 10.0 / 255.0 || sm.place.z <= 0.0 || smHash(c, r, 401) >= sm.place.z * 0.004 || dark > 0.15) {
      return smCulled();
    }
    let s = 1.0 + floor(smHash(c, r, 403) * smHash(c, r, 405) * 6.0);
    let g = smGust(553, c, r, smHash(c, r, 551) * SM_TAU);
    origin = vec2f(home) * cs + g.xy;
    size = cs * s * g.z + seam;
    alpha = coverage;
  } else {
    let m = textureLoad(melt_tex, vec2i(c, 0), 0);
    if (m.x < 0.0 || f32(r) < m.x) { return smCulled(); }
    let stair = i32(floor((f32(r) - m.x) / 2.0));
    let parity = (((c + stair + i32(m.z)) % 2) + 2) % 2;
    if (parity == 0 && coverage < 10.0 / 255.0) { return smCulled(); }
    paper = parity == 1;
    origin = vec2f(home) * cs;
    size = vec2f(cs.x * m.y, cs.y + seam);
    alpha = coverage;
  }

  var colour = vec4f(smInk(cellTex, dark), alpha);
  if (paper) { colour = select(vec4f(sm.bg.rgb, sm.bg.w), vec4f(0.0), sm.fg.w > 0.5); }

  if (fieldActive(fieldMotion) && !paper) {
    let centre = origin + size / 2.0;
    let n = centre / max(sm.size.xy, vec2f(1.0));
    let tv = fieldPump(fieldMotion, smDarkness(cellTex), 0.0);
    let fv = fieldAt(fieldMotion, n.x, n.y, fieldMotion.f1.x, tv);
    let tone = fieldBlendUnit(fieldMotion, smDark(tv), fv);
    if (k == 0 && !smOn(tone, c, r)) { return smCulled(); }
    let gap = fieldGapFactors(fieldMotion, fv);
    let reveal = fieldRevealFactors(fieldMotion, n.x, n.y, tv, 0.0);
    let fade = clamp(gap.x * reveal.x, 0.0, 1.0);
    let shrunk = size * gap.y;
    origin = centre - shrunk / 2.0;
    size = shrunk;
    if (fade <= 0.004 || size.x <= 0.004 || size.y <= 0.004) { return smCulled(); }
    if (fieldMotion.f3.w > 0.5) {
      let shade = select(tv, fv, abs(fieldMotion.f0.y - 1.0) < 0.5);
      colour = vec4f(fieldPaletteColor(fieldMotion, shade, 0.0) * mix(1.0, max(sm.hdr.x, 0.0), clamp(dark, 0.0, 1.0)),
                     colour.a);
    }
    if (fade < 0.999) {
      if (sm.fg.w > 0.5) {
        colour.a *= fade;
      } else {
        colour = vec4f(mix(sm.bg.rgb, colour.rgb, fade), colour.a);
      }
    }
  }

  if (moves.head.y > 0.001) {
    let centre = origin + size / 2.0;
    let n = centre / sm.size.xy;
    let features = movesFeatures(cellTex.rgb, 0.0);
    let weight = clamp(movesSizeFactor(moves, features, 0.5, n) * 2.0, 0.0, 3.0);
    if (weight <= 0.02) { return smCulled(); }
    let grown = size * weight;
    origin = centre - grown / 2.0 + movesOffset(moves, features, n, cs.y, sm.size.xy);
    size = grown;
  }

  if (sm.hdr.z > 0.0) {
    let ratio = sm.hdr.zw;
    let lo = ceil(origin / ratio - 0.5);
    let hi = ceil((origin + size) / ratio - 0.5);
    origin = lo * ratio;
    size = (hi - lo) * ratio;
  }
  if (size.x <= 0.0 || size.y <= 0.0 || origin.x >= sm.size.x || origin.y >= sm.size.y || origin.x + size.x <= 0.0 ||
      origin.y + size.y <= 0.0) {
    return smCulled();
  }
  let units = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0), vec2f(1.0, 0.0),
                              vec2f(1.0, 1.0));
  let p = round((origin + units[v] * size) * 256.0) / 256.0;
  let clip = vec2f(exact_div(p.x, sm.size.x / 2.0) - 1.0, 1.0 - exact_div(p.y, sm.size.y / 2.0));
  return SmOut(vec4f(clip, 0.0, 1.0), colour, select(0.0, 1.0, paper));
}

@fragment
fn fs_mark(vin: SmOut) -> @location(0) vec4f {
  if (vin.paper > 0.5) {
    let cover = smCover(src, vin.pos.xy);
    if (cover < 10.0 / 255.0) { discard; }
    if (sm.fg.w > 0.5) { return vec4f(0.0); }
    let a = clamp(sm.bg.w * cover, 0.0, 1.0);
    return vec4f(vin.colour.rgb * a, a);
  }
  let a = clamp(vin.colour.a, 0.0, 1.0);
  if (a <= 0.002) { discard; }
  return vec4f(vin.colour.rgb * a, a);
}
