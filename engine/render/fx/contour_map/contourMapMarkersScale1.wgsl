// Contour map marks at raster scale 1 (the matte is the source texel):
// ticks, knockouts (paint or erase), glows and the marks themselves, one
// instanced quad each.
//! import "fx/contour_map/contourMapMarkersFrame.wgsl"

override CM_SCALE_ONE: bool = true;
