// The lights pass's brightness test, one copy for the lit table and the
// lights: a light dimmer than this adds nothing.

fn emberLightCounts(light: vec4f) -> bool {
  return !(abs(light.z) < 0.004);
}
