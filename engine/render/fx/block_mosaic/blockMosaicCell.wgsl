// Block mosaic, the table of blocks: one record per coarse block, row by row
// over "restGrid" (first column, first row, columns, rows): whether it splits
// and its sample, or the samples of its four quarters (x then y).
//! import "fx/block_mosaic/blockMosaicTone.wgsl"

struct BlockRestCell {
  samples: array<vec4f, 4>,
  split: vec4f,  // x: 1 when the block splits 2 x 2
}

@group(0) @binding(4) var<uniform> restGrid: vec4f;

// The record of the coarse block `coarse`.
fn blockRestRecord(coarse: vec2f) -> BlockRestCell {
  var r = BlockRestCell(array<vec4f, 4>(vec4f(0.0), vec4f(0.0), vec4f(0.0), vec4f(0.0)), vec4f(0.0));
  if (!blockSplits(coarse)) {
    r.samples[0] = sampleCell(blockSourceCentre(coarse, params.src.z), params.src.z);
    return r;
  }
  let sizeSrc = params.src.z / 2.0;
  for (var k = 0u; k < 4u; k = k + 1u) {
    let cell = coarse * 2.0 + vec2f(f32(k % 2u), f32(k / 2u));
    r.samples[k] = sampleCell(blockSourceCentre(cell, sizeSrc), sizeSrc);
  }
  r.split.x = 1.0;
  return r;
}
