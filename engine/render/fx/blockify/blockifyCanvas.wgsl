// Blockify on the document canvas at its own size: the grid stays in output
// pixels, but each block's sample, tone, field point and move features are
// read in the picture's pixels.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/blockify/blockifyMark.wgsl"

struct BlockifyParams {
  fg: vec4f,          // ink, linear; 1
  bg: vec4f,          // paper, linear; paper opacity
  tone: vec4f,        // brightness %, contrast %, gamma, 0
  beat: vec4f,        // drift, pulses per loop, loop phase, 0
  hdr: vec4f,         // emissive gain, needs edge, pixel scale, 0
  resolution: vec2f,
  grid: vec2f,        // block size, border width (output px)
  style: vec2f,       // preserve colour, colour mode
  reserved: vec2f,
  src: vec4f,         // picture width, height, block in picture px, native flag
}

@group(0) @binding(0) var<uniform> params: BlockifyParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

fn bkParams() -> BkParams {
  return BkParams(params.fg, params.bg, params.tone, params.beat, params.hdr, params.resolution, params.grid,
                  params.style, params.src, true);
}

@fragment
fn fs_blockify(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return previewMarkAt(bkParams(), src, moves, field, fragPos.xy);
}

@fragment
fn fs_blockify_fine(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return bkFine(bkParams(), src, moves, field, fragPos.xy);
}
