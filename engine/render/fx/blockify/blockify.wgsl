// Blockify on a picture of the output's size: the picture quantised to a
// square grid of flat blocks, each the alpha-weighted mean of 3 x 3 taps
// over its centre, shaped by the tone curve and parted by a thin paper
// margin; an optional heartbeat pulses each block inward.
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
}

@group(0) @binding(0) var<uniform> params: BlockifyParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

fn bkParams() -> BkParams {
  return BkParams(params.fg, params.bg, params.tone, params.beat, params.hdr, params.resolution, params.grid,
                  params.style, vec4f(0.0), false);
}

@fragment
fn fs_blockify(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return previewMarkAt(bkParams(), src, moves, field, fragPos.xy);
}

@fragment
fn fs_blockify_fine(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return bkFine(bkParams(), src, moves, field, fragPos.xy);
}
