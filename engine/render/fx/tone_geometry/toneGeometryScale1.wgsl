// Tone geometry, scale-1 programs: the source has the output's size.
//! import "fx/tone_geometry/toneGeometryCore.wgsl"

override TG_CANVAS: bool = false;
