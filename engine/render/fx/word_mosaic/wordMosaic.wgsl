// Word mosaic on a source of another size than the output (the document
// canvas): edges are decided at the centre of each source texel's block.
//! import "fx/word_mosaic/wordMosaicMark.wgsl"

const WM_SNAP_EDGES: bool = true;

@fragment
fn fs_wordmosaic(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return wmShade(frag.xy, WM_SNAP_EDGES);
}
