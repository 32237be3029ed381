// Tone geometry, canvas programs: the source is the document canvas at its
// own size; cells are spaced in output pixels, their taps read in source
// texels.
//! import "fx/tone_geometry/toneGeometryCore.wgsl"

override TG_CANVAS: bool = true;
