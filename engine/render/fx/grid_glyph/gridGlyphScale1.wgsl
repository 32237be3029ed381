// Grid glyph, scale-1 program: the source picture has the output's size and
// cells read it at output pixels.
//! import "fx/grid_glyph/gridGlyphLook.wgsl"

override GG_CANVAS: bool = false;
