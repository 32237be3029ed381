// Pattern at rest, canvas program: the source may be the document canvas at
// its own size.
//! import "fx/pattern/patternFrame.wgsl"

override PATTERN_CANVAS: bool = true;
