// Ascii, the inverse path's look at one position of the output: the cell it
// falls in (from the pixel position, with refined quotients), its shading,
// the glyph's coverage and the plate under it, in straight alpha. The
// shading comes from the cells pass's table; the in-place twins, drawn where
// no table fits, work every cell out in place.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "fx/ascii/asciiShade.wgsl"
//! import "shared/wgsl/divide.wgsl"

@group(0) @binding(10) var<storage, read> restCells: array<AsciiRestCell>;
@group(0) @binding(11) var<uniform> restGrid: vec4f;

// True in the in-place twins, drawn where no table fits; the default reads
// every cell from the table and has no shading of its own.
const ASCII_SHADE_IN_PLACE: bool = false;

fn asciiLook(a: AsciiParams, fp: FieldParams, cellTex: texture_2d<f32>, atlasTex: texture_2d<f32>, samp: sampler,
             nearTex: texture_2d<f32>, farTex: texture_2d<f32>, srcTex: texture_2d<f32>, shapeTex: texture_2d<f32>,
             position: vec2f) -> vec4f {
  let uv = residualDivide2(position, a.resolution);
  let scaled = residualDivide2(position * a.counts, a.resolution);
  let index = vec2i(floor(scaled));
  let local = clamp(fract(scaled), vec2f(0.0), vec2f(1.0));
  // The cell the shading clamps the index to.
  let c = clamp(index, vec2i(0), vec2i(max(a.counts, vec2f(1.0))) - 1);
  var s: AsciiShade;
  if (ASCII_SHADE_IN_PLACE) {
    s = asciiShadeCell(a, fp, cellTex, nearTex, farTex, shapeTex, index);
  } else {
    s = asciiRestShade(restCells[u32(c.y) * u32(restGrid.z) + u32(c.x)]);
  }
  var coverage = 0.0;
  if (!s.skip) { coverage = asciiCoverage(a, atlasTex, samp, s.glyph, local); }
  let textAlpha = clamp(coverage * s.alpha, 0.0, 1.0);
  let bgAlpha = select(clamp(a.bg.a, 0.0, 1.0), 0.0, a.style.z > 0.5) * asciiSourceMatte(srcTex, uv);
  let plateAlpha = bgAlpha * (1.0 - textAlpha);
  let outA = textAlpha + plateAlpha;
  var rgb = s.color;
  if (outA > 0.0001) { rgb = (s.color * textAlpha + s.plate * plateAlpha) / outA; }
  return vec4f(rgb * asciiScanline(a, uv.y * a.resolution.y), outA);
}
