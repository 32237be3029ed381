// Pixel poster for a source of the output's size.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/pixel_poster/pixelPosterLook.wgsl"

struct PixelPosterParams {
  size: vec4f,
  tone: vec4f,
  grid: vec4f,
  ctrl: vec4f,
  patc: vec4f,
  pat0: vec4f,
  pat1: vec4f,
  pat2: vec4f,
  palCount: vec4f,
  pal0: vec4f,
  pal1: vec4f,
  pal2: vec4f,
  pal3: vec4f,
  pal4: vec4f,
  pal5: vec4f,
  paper: vec4f,
  cust: vec4f,
  crows: array<vec4f, 24>,
  loops: vec4f,
}

@group(0) @binding(0) var<uniform> params: PixelPosterParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

@fragment
fn fs_pixel_poster(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let L = PpLook(params.size, params.tone, params.grid, params.ctrl, params.patc,
                 array<vec4f, 3>(params.pat0, params.pat1, params.pat2), params.palCount,
                 array<vec4f, 6>(params.pal0, params.pal1, params.pal2, params.pal3, params.pal4, params.pal5),
                 params.paper, params.cust, params.grid.x, params.crows, params.loops);
  return ppPixel(L, src, moves, field, frag.xy, false);
}
