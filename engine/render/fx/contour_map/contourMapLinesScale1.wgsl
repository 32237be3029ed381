// Contour map lines at raster scale 1: the matte is the source texel.
//! import "fx/contour_map/contourMapLinesFrame.wgsl"

override CM_SCALE_ONE: bool = true;
