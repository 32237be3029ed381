// Word mosaic on a source of the output's size: the source grid is the
// drawn grid and every edge test reads the pixel itself.
//! import "fx/word_mosaic/wordMosaicMark.wgsl"

@fragment
fn fs_wordmosaic(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return wmShade(frag.xy, false);
}
