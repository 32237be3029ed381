// Quiet tiles of the memory pass, one fragment per 16 x 16 tile of the
// processing size: 1 where the memory pass can only store black, because
// the current frame and the three anchors hold the same bytes everywhere
// the tile's taps read (which, with no shake, makes every motion difference
// 0) and the memory it ages is black where the tile reads it (or counts
// nothing, on the first step). It reads the 4 x 4 blocks of the blocks
// pass.
//
// With no shake every motion difference of such a tile is 0, so where the
// threshold gates 0 (or a cut inks nothing) nothing is inked, and the
// memory it ages is black. Interpretations that ink without motion
// (stillness), read edges of the gate (contour) or read past the tile's
// taps (ribbons, cells) are drawn in full. The test is the same for every
// pixel of a tile, and tiles hold whole 2 x 2 quads, so the memory pass's
// screen derivatives see no pixel that left early.
//! import "fx/kinetic_trace/traceCommon.wgsl"
//! import "fx/kinetic_trace/traceEffectParams.wgsl"

@group(0) @binding(0) var<uniform> params: EffectParams;
// Per 4 x 4 block: r 1 where the frame and the anchors agree, g 1 where
// the memory is black; read as a storage texture, every block clamped
// inside it.
@group(0) @binding(1) var blocks_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(2) var current_tex: texture_2d<f32>;
@group(0) @binding(3) var<storage, read> state: TraceState;

const TILE: i32 = 16;
const BLOCK: i32 = 4;

// Where the memory pass's feedback read lands for the pixel (x, y), as a
// texel position of the history.
fn fedBack(x: f32, y: f32, size: vec2f) -> vec2f {
  let centred = vec2f((x + 0.5) * params.texel.x - 0.5, 0.5 - (y + 0.5) * params.texel.y);
  let sc = params.curve.xy;
  let rotated = vec2f(sc.y * centred.x + sc.x * centred.y, -sc.x * centred.x + sc.y * centred.y);
  let fuv = clamp(rotated * params.curve.z + 0.5, vec2f(0.0), vec2f(1.0));
  return vec2f(fuv.x, 1.0 - fuv.y) * size - 0.5;
}

// Whether every block over the texels lo .. hi (clamped) has channel c set.
fn blocksSet(lo: vec2i, hi: vec2i, last: vec2i, c: u32) -> bool {
  let a = clamp(lo, vec2i(0), last) / BLOCK;
  let b = clamp(hi, vec2i(0), last) / BLOCK;
  for (var y = a.y; y <= b.y; y = y + 1) {
    for (var x = a.x; x <= b.x; x = x + 1) {
      if (textureLoad(blocks_tex, vec2i(x, y))[c] < 0.5) { return false; }
    }
  }
  return true;
}

@fragment
fn fs_quiet(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let mode = i32(round(params.modes.x));
  if (mode == 3 || mode == 4 || mode == 5 || mode == 7) { return vec4f(0.0); }
  if (any(state.signal.yz != vec2f(0.0))) { return vec4f(0.0); }
  let th = state.signal.x;
  if (!(th > 0.9 || traceGate(0.0, th) == 0.0)) { return vec4f(0.0); }
  let size = vec2i(textureDimensions(current_tex));
  let last = size - 1;
  let first = vec2i(floor(pos.xy)) * TILE;
  let end = min(first + TILE, size) - 1;
  // The taps reach the body radius around a point held 2 texels inside,
  // the gradient 2 texels, each bilinear read one texel more.
  let radius = 1.0 + 3.5 * params.signal.w;
  if (!(radius >= 0.0 && radius < 64.0)) { return vec4f(0.0); }
  let reach = i32(ceil(radius)) + 3;
  if (!blocksSet(first - reach, end + reach, last, 0u)) { return vec4f(0.0); }
  if (params.texel.z != 0.0) {
    // The still read at each pixel, and the feedback read: an affine map of
    // the pixel, so the tile's corners bound it.
    if (!blocksSet(first - 1, end + 1, last, 1u)) { return vec4f(0.0); }
    let f = vec2f(first);
    let e = vec2f(end);
    let a = fedBack(f.x, f.y, vec2f(size));
    let b = fedBack(e.x, f.y, vec2f(size));
    let c = fedBack(f.x, e.y, vec2f(size));
    let d = fedBack(e.x, e.y, vec2f(size));
    let low = min(min(a, b), min(c, d));
    let high = max(max(a, b), max(c, d));
    if (!(all(low > vec2f(-64.0)) && all(high < vec2f(size) + 64.0))) { return vec4f(0.0); }
    if (!blocksSet(vec2i(floor(low)) - 2, vec2i(ceil(high)) + 2, last, 1u)) { return vec4f(0.0); }
  }
  return vec4f(1.0);
}
