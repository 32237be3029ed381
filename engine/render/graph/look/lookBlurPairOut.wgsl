// The uniforms and the two outputs of the passes that blur both halos at
// once along one axis: wide at location 0, tight at location 1.

struct LookBlurPair {
  size: vec2f,
  wideSigma: f32,
  tightSigma: f32,
  horizontal: f32,
  first: f32,
  bg: vec3f,
  alphaMask: f32,
  outputSize: vec2f,
};

struct PairOut {
  @location(0) wide: vec4f,
  @location(1) tight: vec4f,
};
