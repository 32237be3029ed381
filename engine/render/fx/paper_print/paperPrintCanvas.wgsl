// Paper print, canvas program: the source is the document canvas at its own
// size; blocks are B output pixels, their samples read in canvas pixels.
//! import "fx/paper_print/paperPrintCore.wgsl"

override PP_CANVAS: bool = true;
