// Block mosaic: a coarse grid of flat square blocks, each in the palette
// colour nearest to the picture (ink and three accents), split 2 x 2 where a
// block holds detail, with a seeded sprinkle of accent blocks and thin drip
// streaks, all on paper. Light and empty blocks become paper. An optional
// ink spread swaps accents and grows and retracts the streaks, whole cycles
// per loop; field motion and sound moves act per block.
//! import "fx/block_mosaic/blockMosaicLook.wgsl"

@fragment
fn fs_blockMosaic(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return blockMosaicShade(fragPos);
}
