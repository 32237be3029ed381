// Ascii ghost, composition of a picture of another size than the output:
// the source is sampled bilinearly at the output uv.
//! import "fx/ascii_ghost/asciiGhostFrame.wgsl"

override AG_SCALE_ONE: bool = false;
