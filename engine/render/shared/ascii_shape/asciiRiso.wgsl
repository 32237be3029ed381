// Shape engine, second-ink print: both inks' glyph layers multiplied into
// the paper, the second a few pixels out of register, with the scanlines
// and the source's coverage.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/wgsl/grid.wgsl"

struct RisoParams {
  inkA: vec4f,
  inkB: vec4f,
  offset: vec4f,
}

@group(0) @binding(0) var<uniform> ascii: AsciiParams;
@group(0) @binding(1) var<uniform> riso: RisoParams;
@group(0) @binding(2) var picks_a: texture_2d<f32>;
@group(0) @binding(3) var picks_b: texture_2d<f32>;
@group(0) @binding(4) var atlas_tex: texture_2d<f32>;
@group(0) @binding(5) var atlas_sampler: sampler;
@group(0) @binding(6) var src_tex: texture_2d<f32>;

fn risoCoverage(picks: texture_2d<f32>, p: vec2f) -> f32 {
  let n = max(ascii.counts, vec2f(1.0));
  let scaled = residualDivideFused2(p * n, ascii.resolution);
  let cell = floor(scaled);
  if (any(cell < vec2f(0.0)) || any(cell > n - 1.0)) { return 0.0; }
  let local = clamp(scaled - cell, vec2f(0.0), vec2f(1.0));
  let glyph = u32(max(round(textureLoad(picks, vec2i(cell), 0).r), 0.0));
  let tiles = glyphAtlasLayout(ascii.atlas.x, ascii.atlas.y, ascii.atlas.w);
  return glyphCoverage(atlas_tex, atlas_sampler, tiles, glyph, local);
}

@fragment
fn fs_riso(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let ta = risoCoverage(picks_a, p);
  let tb = risoCoverage(picks_b, p - riso.offset.xy);
  var rgb = ascii.bg.rgb * (1.0 - ta * (1.0 - riso.inkA.rgb)) * (1.0 - tb * (1.0 - riso.inkB.rgb));
  rgb = rgb * asciiScanline(ascii, p.y);
  let uv = residualDivideFused2(p, ascii.resolution);
  let a = asciiSourceMattePlain(src_tex, uv);
  return vec4f(rgb, select(clamp(ascii.bg.a, 0.0, 1.0), 0.0, ascii.style.z > 0.5) * a);
}
