// The three blocks every moving effect binds ("moves", "field",
// "displace"), and the mark record of the forward path. Entry shaders
// import this module to declare their bindings; the motion modules take
// the blocks by value.

struct MovesParams {
  head: vec4f,
  moves: array<vec4f, 16>,
}

struct FieldParams {
  f0: vec4f,
  f1: vec4f,
  f2: vec4f,
  f3: vec4f,
  f4: vec4f,
  pal0: vec4f,
  pal1: vec4f,
  pal2: vec4f,
  pal3: vec4f,
  pal4: vec4f,
}

struct DisplaceParams {
  scatter: vec2f,
  wind: vec2f,
  wobble: vec2f,
  time: vec2f,
}

// One mark of the forward path: quad top left and size in output pixels,
// misc = (rotation, glyph or shape index, alpha, card-flip y squash), color =
// linear emissive ink.
struct Mark {
  pos: vec2f,
  size: vec2f,
  misc: vec4f,
  color: vec4f,
}
