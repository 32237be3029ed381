// CCTV monitor: the composed picture through a barrel lens with a black
// bezel, a colour fringe toward the edges, mono tint and contrast, the sound
// moves band by band, scanlines on the document's rows, grain per document
// pixel and a corner vignette. Straight linear light, the source's coverage
// as alpha.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/cctv/cctvLens.wgsl"

struct CctvPost {
  size: vec4f,    // width, height, grain frame, unit
  grade: vec4f,   // mono tint, contrast, grain, scanline depth
  flags: vec4f,   // x: a move reads edges
}

@group(0) @binding(0) var<uniform> post: CctvPost;
@group(0) @binding(1) var frame_tex: texture_2d<f32>;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var<uniform> moves: MovesParams;

const CCTV_LUMA = vec3f(0.2126, 0.7152, 0.0722);
const CCTV_TAU: f32 = 6.283185307179586;

fn frameAt(i: vec2i) -> vec3f {
  let dims = vec2i(textureDimensions(frame_tex));
  return textureLoad(frame_tex, clamp(i, vec2i(0), dims - 1), 0).rgb;
}

fn featuresAt(q: vec2f) -> vec4f {
  let i = vec2i(round(q));
  var edge = 0.0;
  if (post.flags.x > 0.5) {
    let l = dot(frameAt(i - vec2i(1, 0)), CCTV_LUMA);
    let r = dot(frameAt(i + vec2i(1, 0)), CCTV_LUMA);
    let t = dot(frameAt(i - vec2i(0, 1)), CCTV_LUMA);
    let b = dot(frameAt(i + vec2i(0, 1)), CCTV_LUMA);
    edge = clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(movesLinear(frameAt(i)), edge);
}

fn cellOrigin(q: vec2f, quant: vec2f) -> vec2f {
  let m = max(quant, vec2f(1.0));
  return floor(q / m) * m;
}

fn grainHash(x: u32, y: u32, frame: u32) -> f32 {
  var v = (x * 0x9e3779b1u) ^ (y * 0x85ebca77u) ^ (frame * 0xc2b2ae3du);
  v = (v ^ (v >> 16u)) * 0x7feb352du;
  v = (v ^ (v >> 15u)) * 0x846ca68bu;
  v = v ^ (v >> 16u);
  return f32(v & 0x00ffffffu) / 16777215.0;
}

@fragment
fn fs_post(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let size = post.size.xy;
  let unit = post.size.w;
  let sdims = vec2i(textureDimensions(src));
  let cover = textureLoad(src, clamp(vec2i(floor(p)), vec2i(0), sdims - 1), 0).a;

  let uv = residualDivideFused2(p, size);
  let d = uv - 0.5;
  let dist = lensRadius(dot(d, d));
  let lens = lensPoint(d, dist, 0.08);
  if (any(lens < vec2f(0.0)) || any(lens > vec2f(1.0))) {
    return vec4f(0.0, 0.0, 0.0, cover);
  }

  var shift = vec2f(0.0);
  var gain = 1.0;
  var lift = 0.0;
  if (movesActive(moves)) {
    let bandH = CCTV_TAU / 1.5 * unit;
    let quant = vec2f(3.0 * bandH, bandH);
    let scene = lens * size;
    // Two rounds: the offset at the scene's band cell gives a first guess,
    // the walk at the guess's cell the warp and the size factors. A loop
    // with its bound from the block, so the large walk is compiled once.
    var origin = cellOrigin(scene, quant);
    var walk = MovesWalk(vec2f(0.0), vec2f(1.0, 0.0));
    for (var round = 0u; round < 2u + u32(post.flags.y); round++) {
      walk = movesOffsetAndSizes(moves, featuresAt(origin), origin / max(size, vec2f(1.0)), bandH, size,
                                 vec2f(1.0, 0.0));
      if (round == 0u) { origin = cellOrigin(scene - walk.offset, quant); }
    }
    shift = ((scene - walk.offset) - scene) / size;
    gain = walk.tone.x;
    lift = walk.tone.y;
  }

  let red = frameAt(vec2i(floor((lensPoint(d, dist, 0.09) + shift) * size))).r;
  let green = frameAt(vec2i(floor((lens + shift) * size))).g;
  let blue = frameAt(vec2i(floor((lensPoint(d, dist, 0.07) + shift) * size))).b;
  let colour = vec3f(red, green, blue);

  let lum = dot(colour, CCTV_LUMA);
  var rgb = clamp((mix(colour, vec3f(lum), post.grade.x) - 0.5) * post.grade.y + 0.5, vec3f(0.0), vec3f(1.0));
  rgb = min(rgb * gain + lift * 0.35, vec3f(1.0));

  rgb = rgb * (sin(p.y / unit * 1.5) * 0.08 * post.grade.w + 0.92);

  if (post.grade.z > 0.01) {
    let g = floor(p / unit);
    let h = grainHash(u32(i32(g.x)), u32(i32(g.y)), u32(post.size.z));
    rgb = clamp(rgb + (h - 0.5) * post.grade.z * 0.35, vec3f(0.0), vec3f(1.0));
  }

  let t = clamp((dist - 0.8) / (0.4 - 0.8), 0.0, 1.0);
  rgb = rgb * (0.45 + 0.55 * t * t * (3.0 - 2.0 * t));

  return vec4f(srgbToLinear3(clamp(rgb, vec3f(0.0), vec3f(1.0))), cover);
}
