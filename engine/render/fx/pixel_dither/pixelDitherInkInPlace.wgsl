// Pixel dither ink in place: while every block stays in its own cell (each
// pixel has one block that may paint it) the ink target is drawn full
// screen, each pixel from that block's colour and style, its place from its
// cell, instead of one quad a block.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/pixel_dither/pixelDitherParams.wgsl"
//! import "fx/pixel_dither/pixelDitherInk.wgsl"
//! import "fx/pixel_dither/pixelDitherPixel.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<storage, read> cells: array<PixelCell>;
@group(0) @binding(1) var<uniform> params: PixelDitherParams;
@group(0) @binding(2) var glyph_tex: texture_2d<f32>;
@group(0) @binding(3) var glyph_sampler: sampler;
@group(0) @binding(4) var<uniform> offset: vec2f;  // the sub-sample offset, output pixels

// The block whose clip holds the pixel-scale centre of the fragment
// (sub-sample offset added) lays its ink (alpha at most 1) over zero (a
// negative zero comes out positive, as from the blend of the quads).
@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = pdPixelCentre(frag.xy + offset, params.hdr.w);
  let B = params.look.x;
  // The clip bounds are h * B rounded and tile, so while p / B is well below
  // 2^21 the floor of the plain quotient is at most one cell off: one step
  // down and one up find the block. B is at least 1 and twice the pixel
  // scale, so p / B stays below the frame's width plus one, which the
  // device's maxTextureDimension2D bounds.
  var h = floor(p / B);
  h = h - select(vec2f(0.0), vec2f(1.0), p < pdCellClip(h, vec2f(0.0), B).xy);
  h = h + select(vec2f(0.0), vec2f(1.0), p >= pdCellClip(h, vec2f(0.0), B).zw);
  if (any(h < vec2f(0.0)) || any(h >= params.counts)) { return vec4f(0.0); }
  // A block at home sits on its cell, so only its colour and style are read;
  // its clip's corner, h * B rounded once, is its origin. The product is kept
  // out of the subtractions after it, so that no back end fuses them here and
  // not in the quads.
  let clip = pdCellClip(h, vec2f(0.0), B);
  let t = wholeToU32x2(h);  // whole and inside the grid
  let at = t.y * pdColumns(params) + t.x;
  let c = PixelCell(pdHomeAt(params, vec2f(opq(clip.x), opq(clip.y))), cells[at].color, cells[at].style, clip);
  let i = pdInk(params, glyph_tex, glyph_sampler, c, p);
  return select(i, vec4f(0.0), i == vec4f(0.0));
}
