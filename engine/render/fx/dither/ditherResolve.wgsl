// Dither resolve: the moving cells' ink over the paper sheet, which follows
// the matte of each pixel's home cell.
//! import "fx/dither/ditherShared.wgsl"

@group(0) @binding(0) var<uniform> params: DitherParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var ink: texture_2d<f32>;

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = floor(frag.xy) + 0.5;
  let home = floor(p / params.cell.x);
  var last = vec2i(params.resolution) - 1;
  if (ditherIsCanvas(params)) {
    last = vec2i(textureDimensions(src)) - 1;
  }
  let centre = clamp(vec2i(round(ditherCellCentre(params, home))), vec2i(0), last);
  let clearAlpha = params.bg.a * clamp(textureLoad(src, centre, 0).a, 0.0, 1.0);
  var paper = vec4f(0.0);
  if (clearAlpha > 0.001) {
    paper = vec4f(params.bg.rgb * clearAlpha, clearAlpha);
  }
  let drawn = textureLoad(ink, vec2i(frag.xy), 0);
  let acc = drawn + paper * (1.0 - drawn.a);
  if (acc.a > 0.0001) {
    return vec4f(acc.rgb / acc.a, acc.a);
  }
  return vec4f(params.bg.rgb, acc.a);
}
