// Pixel code, the composite over a source of the output's own size: the
// source matte is the texel at the pixel.
//! import "fx/pixel_code/pixelCodeFrame.wgsl"

override PC_SCALE_ONE: bool = true;
