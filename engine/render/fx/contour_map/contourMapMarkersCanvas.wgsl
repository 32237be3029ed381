// Contour map marks over a source at the document's size: ticks,
// knockouts (paint or erase), glows and the marks themselves, one
// instanced quad each.
//! import "fx/contour_map/contourMapMarkersFrame.wgsl"

override CM_SCALE_ONE: bool = false;
