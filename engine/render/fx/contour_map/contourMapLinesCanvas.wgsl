// Contour map lines over a source at the document's size.
//! import "fx/contour_map/contourMapLinesFrame.wgsl"

override CM_SCALE_ONE: bool = false;
