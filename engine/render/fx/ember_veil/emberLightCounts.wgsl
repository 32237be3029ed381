// What the light table, the lit table and the lights pass share about the
// lights.

//! import "shared/wgsl/reproducibleMath.wgsl"

// The box a light's position is jittered over within its cell, in cells.
const EMBER_JITTER = vec2f(0.75, 0.28);

// The shift of row cy's cell middles across, in cells: odd rows sit half a
// cell over, as bricks.
fn emberRowShift(cy: f32) -> f32 {
  return (cy % 2.0) * 0.5;
}

// The lights pass's brightness test: a light dimmer than this adds nothing.
fn emberLightCounts(light: vec4f) -> bool {
  return !(abs(light.z) < 0.004);
}

// The lit table's mark (in its second word) of a window with a counting
// light that is not tame; the bits below it hold the lights.
const EMBER_WILD_BIT: u32 = 1u << 22u;
// The sway a tame light keeps within.
const EMBER_TAME_SWAY: f32 = 1.001;

// A light the reach masks may skip: its brightness at most 1, its sway at
// most EMBER_TAME_SWAY and its position finite.
fn emberLightTame(light: vec4f) -> bool {
  return abs(light.z) <= 1.0 && abs(light.w) <= EMBER_TAME_SWAY && repro_is_finite(light.x) &&
         repro_is_finite(light.y);
}
