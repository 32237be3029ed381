// Pixel dither forward pass: one instanced quad per block into the ink
// target, premultiplied, drawn once per sub-sample.
//! import "fx/pixel_dither/pixelDitherParams.wgsl"
//! import "fx/pixel_dither/pixelDitherInk.wgsl"
//! import "fx/pixel_dither/pixelDitherPixel.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(0) var<storage, read> cells: array<PixelCell>;
@group(0) @binding(1) var<uniform> params: PixelDitherParams;
@group(0) @binding(2) var glyph_tex: texture_2d<f32>;
@group(0) @binding(3) var glyph_sampler: sampler;
@group(0) @binding(4) var<uniform> offset: vec2f;  // the sub-sample offset, output pixels

@vertex
fn vs(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> CellVertex {
  let c = cells[instance];
  var out: CellVertex;
  out.cell = instance;
  if (c.style.w < 0.5) {
    out.position = vec4f(2.0, 2.0, 0.0, 1.0);
    return out;
  }
  let u = params.hdr.w;
  let lo = floor(c.geometry.xy - offset - u);
  let hi = ceil(c.geometry.xy + c.geometry.zw - offset + u);
  let p = mix(lo, hi, quadCorner(vertex));
  let q = p / max(params.resolution, vec2f(1.0)) * vec2f(2.0, -2.0) + vec2f(-1.0, 1.0);
  out.position = vec4f(q, 0.0, 1.0);
  return out;
}

@fragment
fn fs(in: CellVertex) -> @location(0) vec4f {
  let p = pdPixelCentre(in.position.xy + offset, params.hdr.w);
  let ink = pdInk(params, glyph_tex, glyph_sampler, cells[in.cell], p);
  if (ink.a <= 0.0) { discard; }
  return ink;
}
