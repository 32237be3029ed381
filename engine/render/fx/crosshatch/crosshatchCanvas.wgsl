// Crosshatch, canvas programs: the source is the document canvas at its own
// size, read in its own pixels.
//! import "fx/crosshatch/crosshatchCore.wgsl"

override CROSSHATCH_CANVAS: bool = true;

// Sub-samples below pixel scale 1; switched off for the programs used at
// scale 1 and above.
const CROSSHATCH_FOOTPRINT: bool = true;

@fragment
fn fs_crosshatch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return crosshatchShade(crosshatchHatch(), frag.xy, CROSSHATCH_FOOTPRINT);
}
