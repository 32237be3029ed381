// Kinetic trace: the memory pass's block, read by the memory pass and by
// the quiet tiles that spare it.

struct EffectParams {
  texel: vec4f,     // 1 / procW, 1 / procH, history gain, 0
  signal: vec4f,    // 0, 0, gain, body
  memory: vec4f,    // trail s, step delta s, fine weight, medium weight
  motion: vec4f,    // broad weight, frame index, echo gap, geometry
  feedback: vec4f,  // age colour, feedback amount, zoom per s, spin deg per s
  modes: vec4f,     // interpretation, memory, ink style, 0
  inkColor: vec4f,
  curve: vec4f,     // sin, cos, reciprocal scale, decay of one step
}
