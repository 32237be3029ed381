// Pattern at rest, raster program: the source has the output's size.
//! import "fx/pattern/patternFrame.wgsl"

override PATTERN_CANVAS: bool = false;
