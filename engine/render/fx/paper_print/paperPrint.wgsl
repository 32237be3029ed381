// Paper print, scale-1 program: the source has the output's size.
//! import "fx/paper_print/paperPrintCore.wgsl"

override PP_CANVAS: bool = false;
