// What the spark field's programs share: the frame block, lumas, the cell
// hash and the colour wheel. Colours are display values.

struct Shared {
  frame: vec4f,   // width, height, pixel scale, time
  tone: vec4f,    // exposure gain, contrast, person found, seed
  scene: vec4f,   // dim, desaturate, photo, marks on the background
  finish: vec4f,  // vignette, grain, scan lines, flicker
}

fn sfLuma(c: vec3f) -> f32 {
  return dot(c, vec3f(0.299, 0.587, 0.114));
}

fn sfGraded(l: f32, gain: f32, contrast: f32) -> f32 {
  return clamp((l * gain - 0.5) * contrast + 0.5, 0.0, 1.0);
}

fn sfPcg3d(v0: vec3u) -> vec3u {
  var v = v0 * 1664525u + 1013904223u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v ^= v >> vec3u(16u);
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v ^= v >> vec3u(16u);
  return v;
}

// Four values in [0, 1] per integer cell and salt.
fn sfHash(cell: vec2i, salt: u32) -> vec4f {
  let a = sfPcg3d(vec3u(bitcast<u32>(cell.x) + 0x9e37u, bitcast<u32>(cell.y) + 0x7f4au, salt));
  let b = sfPcg3d(a ^ vec3u(0x68bcu, 0x1b87u, 0xe654u));
  return vec4f(f32(a.x), f32(a.y), f32(a.z), f32(b.x)) / 4294967296.0;
}

fn sfHsv(h: f32, s: f32, v: f32) -> vec3f {
  let k = clamp(abs(((6.0 * h + vec3f(0.0, 4.0, 2.0)) % 6.0) - 3.0) - 1.0, vec3f(0.0), vec3f(1.0));
  return v * mix(vec3f(1.0), k, s);
}

fn sfEncode(v: f32) -> f32 {
  if (v <= 0.0031308) { return v * 12.92; }
  return 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

fn sfDecode(v: f32) -> f32 {
  if (v <= 0.04045) { return v / 12.92; }
  return pow((v + 0.055) / 1.055, 2.4);
}

fn sfEncode3(c: vec3f) -> vec3f {
  return vec3f(sfEncode(c.x), sfEncode(c.y), sfEncode(c.z));
}

fn sfDecode3(c: vec3f) -> vec3f {
  return vec3f(sfDecode(c.x), sfDecode(c.y), sfDecode(c.z));
}
