// Glyph grids: the tone curve every glyph-grid and line effect runs on a
// luminance, glyph atlas lookups (normalised: only tile counts matter) and
// grid cells.

// Tiles per row, tile rows, tiles in use.
struct GlyphAtlas {
  cols: f32,
  rows: f32,
  count: f32,
}

struct GridCell {
  index: vec2i,
  local: vec2f,
  sizeUv: vec2f,
  centerUv: vec2f,
}

// Brightness and contrast in percent; the result is clamped so a cell far
// above 1.0 still lands on the ramp.
fn gridToneCurve(lum: f32, brightness: f32, contrast: f32, gamma: f32) -> f32 {
  var v = pow(clamp(lum, 0.0, 1.0), 1.0 / max(gamma, 0.0001));
  v = (v - 0.5) * (1.0 + contrast / 100.0) + 0.5;
  v = v + brightness / 100.0;
  return clamp(v, 0.0, 1.0);
}

fn glyphAtlasLayout(cols: f32, rows: f32, count: f32) -> GlyphAtlas {
  return GlyphAtlas(max(cols, 1.0), max(rows, 1.0), max(count, 1.0));
}

// The largest channel, so white on transparent and opaque white on black
// both read as coverage.
fn glyphCoverage(atlas: texture_2d<f32>, samp: sampler, tiles: GlyphAtlas, glyph: u32, local: vec2f) -> f32 {
  let c = max(u32(tiles.cols), 1u);
  let tile = vec2f(f32(glyph % c), f32(glyph / c));
  let uv = (tile + clamp(local, vec2f(0.0), vec2f(1.0))) / vec2f(tiles.cols, tiles.rows);
  let t = textureSampleLevel(atlas, samp, uv, 0.0);
  return max(max(t.r, t.g), max(t.b, t.a));
}

fn glyphCoverageSoft(atlas: texture_2d<f32>, samp: sampler, tiles: GlyphAtlas, glyph: u32, local: vec2f,
                     radius: f32) -> f32 {
  let r = max(radius, 0.0);
  let sum = glyphCoverage(atlas, samp, tiles, glyph, local) + glyphCoverage(atlas, samp, tiles, glyph, local + vec2f(r, r)) +
    glyphCoverage(atlas, samp, tiles, glyph, local + vec2f(-r, r)) +
    glyphCoverage(atlas, samp, tiles, glyph, local + vec2f(r, -r)) +
    glyphCoverage(atlas, samp, tiles, glyph, local + vec2f(-r, -r));
  return sum * 0.2;
}

// Halves round to even.
fn glyphRampIndex(value: f32, rampLength: f32) -> u32 {
  let last = max(rampLength - 1.0, 0.0);
  return u32(clamp(round(value * last), 0.0, last));
}

// The frame divided into a whole number of cells (which may stretch them).
fn gridCellAt(uv: vec2f, counts: vec2f) -> GridCell {
  let n = max(counts, vec2f(1.0));
  let s = uv * n;
  let corner = floor(s);
  let sizeUv = 1.0 / n;
  return GridCell(vec2i(corner), s - corner, sizeUv, (corner + 0.5) * sizeUv);
}

// Square cells of `cellPixels`; a partial strip is left at the right and
// bottom edges.
fn gridCellAtPixels(pixel: vec2f, cellPixels: f32, resolution: vec2f) -> GridCell {
  let size = max(cellPixels, 1.0);
  let res = max(resolution, vec2f(1.0));
  let index = floor(pixel / size);
  let origin = index * size;
  return GridCell(vec2i(index), (pixel - origin) / size, vec2f(size) / res, (origin + size / 2.0) / res);
}
