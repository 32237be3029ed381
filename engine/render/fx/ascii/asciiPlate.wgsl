// Ascii, the forward path's plate: the page under every cell with the
// source's coverage and the scanlines, premultiplied, drawn first into the
// cleared ink target.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "fx/ascii/asciiShade.wgsl"
//! import "shared/wgsl/divide.wgsl"

@group(0) @binding(0) var<uniform> ascii: AsciiParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;

@fragment
fn fs_plate(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let uv = residualDivide2(frag.xy, ascii.resolution);
  let bgAlpha = select(clamp(ascii.bg.a, 0.0, 1.0), 0.0, ascii.style.z > 0.5) * asciiSourceMatte(src_tex, uv);
  let line = asciiScanline(ascii, uv.y * ascii.resolution.y);
  let cell = vec2i(floor(uv * max(ascii.counts, vec2f(1.0))));
  let plate = asciiPlateOf(ascii, asciiCellTexel(cell_tex, ascii, cell).rgb);
  return vec4f(plate * line * bgAlpha, bgAlpha);
}
