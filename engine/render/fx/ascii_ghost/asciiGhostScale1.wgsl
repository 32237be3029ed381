// Ascii ghost, composition of a picture at the output's own size: the
// source texel at the pixel.
//! import "fx/ascii_ghost/asciiGhostFrame.wgsl"

override AG_SCALE_ONE: bool = true;
