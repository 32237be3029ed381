// The thermal look's parameter block, shared by the look and its table.

struct ThermalParams {
  palette: array<vec4f, 16>,  // display rgb, ramp position
  paper: vec4f,               // linear rgb, 1 for paper under the look
  size: vec4f,                // output width, height, block size, stop count
  field: vec4f,               // detail, gradient, reverse, steps
  ramp: vec4f,                // cycles, phase, edge tint, emissiveGain
  wipe: vec4f,                // amount, style, softness, flip
  heat: vec4f,                // hot edges, heat glow, streaks, streak drift
  flags: vec4f,               // wrap
}
