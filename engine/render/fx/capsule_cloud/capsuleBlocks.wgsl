// Capsule cloud blocks: the frame's parameters and one placed pill.

struct CapsuleParams {
  size: vec4f,
  pill: vec4f,
  gates: vec4f,
  style: vec4f,
  motion: vec4f,
  text: vec4f,
  glass: vec4f,
  shadow: vec4f,
  atlas: vec4f,
  custom0: vec4f,
  custom1: vec4f,
  custom2: vec4f,
  custom3: vec4f,
  custom4: vec4f,
  bg: vec4f,
  profile: vec4f,
}

// c0 (x, y, width, height), c1 (radius, linear rgb), c2 (fill alpha, tone,
// glass tint, word), c3 (text luma, text alpha, 0, 0).
struct CapsuleRecord {
  c0: vec4f,
  c1: vec4f,
  c2: vec4f,
  c3: vec4f,
}
