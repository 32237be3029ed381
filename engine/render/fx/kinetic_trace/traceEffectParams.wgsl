// Kinetic trace: the memory pass's block and its gate, read by the memory
// pass and by the quiet tiles that spare it.
//! import "fx/kinetic_trace/traceCommon.wgsl"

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

fn traceSoftness(th: f32) -> f32 {
  return max(0.003, 0.42 * th);
}

// The smoothstep of a motion difference d across the threshold th.
fn traceGate(d: f32, th: f32) -> f32 {
  let s = traceSoftness(th);
  let t = clamp(exactQuotient(d - (th - s), 2.0 * s), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
