// Ascii ghost: what one cell types, worked out once a frame into the table
// the composition reads (or in place where there is no table for the grid):
// where its glyph sits, its size, alpha, ink and ramp index. A cell that
// types nothing has alpha 0.
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/ascii_ghost/asciiGhostShared.wgsl"

struct AgCell {
  place: vec4f,  // glyph centre in output pixels, tile size, alpha
  ink: vec4f,    // ink colour, ramp index
}

fn agHash(a: f32, b: f32, s: f32) -> f32 {
  let h = fract(reproducibleSin(a * 12.9898 + b * 78.233 + s * 37.719) * 43758.5453);
  return floor(h * 65536.0) / 65536.0;
}

fn agBlinkAlpha(ag: AgParams, col: f32, row: f32, tone: f32) -> f32 {
  if (ag.drift.x <= 0.0) { return 1.0; }
  let ticks = max(ag.drift.z, 1.0);
  let phase = agHash(col, row, 91.0) * 0.85 + (1.0 - tone) * 0.6;
  let pos = ag.drift.y * ticks + phase * ticks;
  let raw = floor(pos);
  let tick = raw - floor(raw / ticks) * ticks;
  if (agHash(col, row, 7.0 + tick * 13.0) >= 0.25 * ag.drift.x) { return 1.0; }
  return 1.0 - 0.85 * sin((pos - raw) * 3.14159265);
}

fn agGlyphColor(ag: AgParams, fp: FieldParams, cellRgb: vec3f, tone: f32, shade: f32) -> vec3f {
  var ink: vec3f;
  if (shade >= 0.0) {
    ink = fieldPaletteColor(fp, shade, ag.drift.w);
  } else {
    let w = agShown(ag, cellRgb);
    let boost = ag.color.x;
    var c = min(w * (1.0 - boost) + vec3f(tone * boost) + w * boost * 0.6, vec3f(1.0));
    c = c + (agShown(ag, ag.floorInk.rgb) - c) * ag.color.y * (1.0 - tone);
    ink = agLinear(ag, c);
  }
  ink = ink * mix(1.0, max(ag.hdr.x, 0.0), clamp(tone, 0.0, 1.0));
  return agShown(ag, ink);
}

// The glyph of the cell (col, row) whose reduced texel is `cell`.
fn agCell(ag: AgParams, fp: FieldParams, mp: MovesParams, cell: vec4f, col: f32, row: f32) -> AgCell {
  let none = AgCell(vec4f(0.0), vec4f(0.0));
  if (cell.a < 80.0 / 255.0) { return none; }
  let counts = ag.size.zw;
  let L = max(ag.tone.w, 1.0);
  var tone = pow(clamp(luminance(agShown(ag, cell.rgb)), 0.0, 1.0), ag.tone.x);
  var fieldAlpha = 1.0;
  var scale = 1.0;
  var offset = vec2f(0.0);
  var shade = -1.0;
  if (fieldActive(fp)) {
    let nx = (col + 0.5) / max(counts.x, 1.0);
    let ny = (row + 0.5) / max(counts.y, 1.0);
    let tv = fieldPump(fp, tone, ag.drift.w);
    let f = fieldAt(fp, nx, ny, fp.f1.x, tv);
    tone = fieldBlendUnit(fp, tv, f);
    let gap = fieldGapFactors(fp, f);
    let reveal = fieldRevealFactors(fp, nx, ny, tv, ag.drift.w);
    fieldAlpha = gap.x * reveal.x;
    scale = gap.y;
    offset = fieldScatterOffset(fp, nx, ny, fp.f1.x, ag.cell.yz);
    if (fp.f3.w > 0.5) { shade = select(tv, f, fp.f0.y > 0.5 && fp.f0.y < 1.5); }
  }
  let index = min(L - 1.0, floor(tone * L));
  if (index <= 2.0 && ag.tone.y > 0.0) {
    let m = 2.0 + round(ag.tone.y * 3.0);
    let k = col + 2.0 * row;
    if (k - floor(k / m) * m != 0.0) { return none; }
  }
  var centre = vec2f((col + 0.5) * ag.cell.y, (row + 0.55) * ag.cell.z) + offset;
  var tile = ag.cell.w * scale;
  let alpha = min(1.0, ag.tone.z * (0.35 + 0.65 * tone)) * agBlinkAlpha(ag, col, row, tone) * fieldAlpha;
  if (mp.head.y > 0.001) {
    let n = centre / ag.size.xy;
    let features = movesFeatures(cell.rgb, 0.0);
    let weight = clamp(movesSizeFactor(mp, features, 0.5, n) * 2.0, 0.0, 3.0);
    if (weight <= 0.02) { return none; }
    tile = tile * weight;
    centre = centre + movesOffset(mp, features, n, ag.cell.z, ag.size.xy);
  }
  if (alpha <= 0.002) { return none; }
  return AgCell(vec4f(centre, tile, alpha), vec4f(agGlyphColor(ag, fp, cell.rgb, tone, shade), index));
}
