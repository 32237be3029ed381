// Pixel code: the noises of one cell, worked out once a frame for the
// composite: its 2 x 2 block pick (as the block's site), its glyph and its
// accent pick.
//! import "shared/wgsl/matrixNoise.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"

@group(0) @binding(0) var<uniform> pc: PixelCodeParams;

@fragment
fn fs_noise(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = floor(frag.xy);
  var deal = 0.0;
  let deals = pc.blocks.y;
  if (deals > 0.0) {
    let raw = floor(pc.size.w * deals + 30.0 * matrixNoise(c, 53.0));
    deal = raw - deals * floor(raw / deals);
  }
  return vec4f(matrixNoise(c, 11.0 + deal), matrixNoise(c, pc.blocks.z), matrixNoise(c, 3.0), 0.0);
}
