// Pixel code, the composite over a source at the document's own size: the
// source matte is read bilinearly at the output pixel.
//! import "fx/pixel_code/pixelCodeFrame.wgsl"

override PC_SCALE_ONE: bool = false;
