// The moves post pass: a finished picture answering the step's sound moves
// per pixel. Shift displaces where the picture is read; lift, swell and cut
// change the colour as displayed. Areas are picked on the step's source.
// Alpha is coverage and passes through; the result is rounded to the values
// a half-float target stores.

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/moves_post/movesPostCoordinates.wgsl"
//! import "shared/wgsl/divide.wgsl"

// (output width, output height, shift cell in pixels, 1 when premultiplied).
struct MovesPost {
  frame: vec4f,
}

@group(0) @binding(0) var<uniform> post: MovesPost;
@group(0) @binding(1) var picture: texture_2d<f32>;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var<uniform> moves: MovesParams;

// The source may differ in size from the output: its nearest lower texel.
fn sourceAt(n: vec2f, step: vec2i) -> vec4f {
  let size = vec2i(textureDimensions(src));
  let texel = clamp(vec2i(floor(n * vec2f(size))) + step, vec2i(0), size - 1);
  return textureLoad(src, texel, 0);
}

@fragment
fn fs_moves_post(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let size = max(post.frame.xy, vec2f(1.0));
  let n = vec2f(residualDivideFused(p.x, size.x), residualDivideFused(p.y, size.y));
  var edge: f32 = 0.0;
  if (moves.head.z > 0.5) {
    let gx = movesLuma(sourceAt(n, vec2i(1, 0)).rgb) - movesLuma(sourceAt(n, vec2i(-1, 0)).rgb);
    let gy = movesLuma(sourceAt(n, vec2i(0, 1)).rgb) - movesLuma(sourceAt(n, vec2i(0, -1)).rgb);
    edge = clamp(length(vec2f(gx, gy)) * 2.6, 0.0, 1.0);
  }
  let features = movesFeatures(sourceAt(n, vec2i(0, 0)).rgb, edge);
  let walk = movesOffsetAndTone(moves, features, n, max(4.0, post.frame.z), size);
  let pixel = clamp(floor(p.xy - walk.offset), vec2f(0.0), size - 1.0);
  let colour = textureLoad(picture, vec2i(pixel), 0);
  var rgb = colour.rgb;
  var coverage = colour.a;
  if (post.frame.w > 0.5) {
    // A premultiplied picture leaves this pass straight, as the compositor reads it.
    if (colour.a <= 0.0001) { return vec4f(0.0); }
    rgb = rgb / colour.a;
    coverage = 1.0;
  }
  return roundHalf4(vec4f(movesLinear(movesShown(rgb) * walk.tone.x + walk.tone.y * coverage), colour.a));
}
