// Ascii ghost, the composition of one output pixel in the order of a 2D
// canvas: the plate, the photo through its saturate and contrast filter,
// the bloom screened on, then the type of the 15 nearest cells (more under
// coherent scatter), added or laid over glyph by glyph. Compositing runs on
// premultiplied colour, in display values when the look asks.
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/ascii_ghost/asciiGhostShared.wgsl"

fn agSaturate(rgb: vec3f, amount: f32) -> vec3f {
  let l = luminance(rgb);
  return vec3f(l) + (rgb - vec3f(l)) * amount;
}

fn agContrast(rgb: vec3f, amount: f32) -> vec3f {
  return (rgb - 0.5) * amount + 0.5;
}

fn agClampShown(ag: AgParams, rgb: vec3f) -> vec3f {
  if (ag.hdr.y > 0.5) { return clamp(rgb, vec3f(0.0), vec3f(1.0)); }
  return max(rgb, vec3f(0.0));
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

// `source` is the picture under the pixel (already read by the entry).
fn agCompose(ag: AgParams, fp: FieldParams, mp: MovesParams, source: vec4f, cells: texture_2d<f32>,
             bloom: texture_2d<f32>, atlas: texture_2d<f32>, samp: sampler, pixel: vec2f, uv: vec2f) -> vec4f {
  let cover = source.a;
  if (cover < 10.0 / 255.0) { return vec4f(0.0); }
  var acc = vec4f(agShown(ag, ag.bg.rgb) * ag.bg.a, ag.bg.a);
  if (ag.layers.w > 0.5) { acc = vec4f(0.0); }

  if (ag.layers.x > 0.0) {
    let c = agClampShown(ag, agContrast(agSaturate(agShown(ag, source.rgb), ag.color.z), ag.color.w));
    let a = clamp(ag.layers.x, 0.0, 1.0);
    acc = vec4f(c * a, a) + acc * (1.0 - a);
  }
  if (ag.layers.y > 0.0) {
    let b = textureSampleLevel(bloom, samp, uv, 0.0);
    let c = agClampShown(ag, agSaturate(b.rgb / max(b.a, 0.0001) * 1.5, ag.color.z));
    let a = clamp(ag.layers.y, 0.0, 1.0);
    acc = vec4f(a * c * (1.0 - acc.rgb) + acc.rgb, a + acc.a * (1.0 - a));
  }

  let tiles = glyphAtlasLayout(ag.atlas.x, ag.atlas.y, ag.atlas.z);
  let counts = ag.size.zw;
  let own = vec2f(floor(pixel.x / ag.cell.y), floor(pixel.y / ag.cell.z));
  let fieldOn = fieldActive(fp);
  var reachX = 2;
  var reachY = 1;
  if (fieldOn && fp.f2.y > 0.001) {
    reachX = reachX + i32(ceil(fp.f2.y * 2.0));
    reachY = reachY + i32(ceil(fp.f2.y * 1.5));
  }
  let L = max(ag.tone.w, 1.0);
  for (var dy = -reachY; dy <= reachY; dy = dy + 1) {
    for (var dx = -reachX; dx <= reachX; dx = dx + 1) {
      let col = own.x + f32(dx);
      let row = own.y + f32(dy);
      if (col < 0.0 || row < 0.0 || col >= counts.x || row >= counts.y) { continue; }
      let cell = textureLoad(cells, vec2i(i32(col), i32(row)), 0);
      if (cell.a < 80.0 / 255.0) { continue; }
      var tone = pow(clamp(luminance(agShown(ag, cell.rgb)), 0.0, 1.0), ag.tone.x);
      var fieldAlpha = 1.0;
      var scale = 1.0;
      var offset = vec2f(0.0);
      var shade = -1.0;
      if (fieldOn) {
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
        if (k - floor(k / m) * m != 0.0) { continue; }
      }
      var centre = vec2f((col + 0.5) * ag.cell.y, (row + 0.55) * ag.cell.z) + offset;
      var tile = ag.cell.w * scale;
      let alpha = min(1.0, ag.tone.z * (0.35 + 0.65 * tone)) * agBlinkAlpha(ag, col, row, tone) * fieldAlpha;
      if (mp.head.y > 0.001) {
        let n = centre / ag.size.xy;
        let features = movesFeatures(cell.rgb, 0.0);
        let weight = clamp(movesSizeFactor(mp, features, 0.5, n) * 2.0, 0.0, 3.0);
        if (weight <= 0.02) { continue; }
        tile = tile * weight;
        centre = centre + movesOffset(mp, features, n, ag.cell.z, ag.size.xy);
      }
      if (alpha <= 0.002) { continue; }
      let local = (pixel - centre) / max(tile, 0.0001) + 0.5;
      if (any(local < vec2f(0.0)) || any(local > vec2f(1.0))) { continue; }
      let inkAlpha = glyphCoverage(atlas, samp, tiles, u32(index), local) * alpha;
      if (inkAlpha <= 0.002) { continue; }
      let ink = agGlyphColor(ag, fp, cell.rgb, tone, shade);
      if (ag.layers.z > 0.5) {
        acc = vec4f(acc.rgb + ink * inkAlpha, min(1.0, acc.a + inkAlpha));
      } else {
        acc = vec4f(ink * inkAlpha, inkAlpha) + acc * (1.0 - inkAlpha);
      }
    }
  }

  var colour = acc.rgb / max(acc.a, 0.0001);
  if (ag.hdr.y > 0.5) {
    colour = decodeDisplay(min(colour, vec3f(1.0))) + max(colour - 1.0, vec3f(0.0)) * max(ag.hdr.x - 1.0, 0.0);
  }
  return vec4f(colour, clamp(acc.a * cover, 0.0, 1.0));
}
