// The shape engine's block and tap grid: every cell is read on 5 x 7 taps.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"

struct ShapeParams {
  grid: vec4f,
  contrast: vec4f,
  pick: vec4f,
  mode: vec4f,
  follow: vec4f,
  risoA: vec4f,
  risoB: vec4f,
  risoP: vec4f,
  risoK: vec4f,
}

const SUB_X: i32 = 5;
const SUB_Y: i32 = 7;

