// Matrix rain cells: one fragment per screen cell holds its rain
// (matrixRainAt) for the draw, which reads it instead of running every
// stream of the column at every pixel.
//! import "fx/matrix/matrixRain.wgsl"

@fragment
fn fs_rain(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return matrixRainAt(floor(frag.xy));
}
