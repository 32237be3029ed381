// What the particle brush's programs share: the particle record, the
// explicit bilinear read of the picture, luma, the pcg3d hash and the curl
// of three simplex noises.
//! import "shared/wgsl/half.wgsl"

struct Particle {
  pos: vec4f,    // xyz world position, w life left (1 down to 0)
  vel: vec4f,    // xyz world units per second, w the particle's own random
  home: vec4f,   // xyz where the spring pulls, w lifespan in seconds
  color: vec4f,  // rgb from the picture, w 1 alive, 0 hidden
}

// The picture at uv with our own weights: the fraction on a 1/256 grid,
// texels clamped to the picture, x first, then y. The picture is read as a
// storage texture: every texel read is inside it.
fn brushLinear(picture: texture_storage_2d<rgba16float, read>, uv: vec2f) -> vec4f {
  let size = vec2i(textureDimensions(picture));
  let position = uv * vec2f(size) - 0.5;
  let base = floor(position);
  let f = round((position - base) * 256.0) / 256.0;
  let b = vec2i(base);
  let hi = size - 1;
  let a00 = textureLoad(picture, clamp(b, vec2i(0), hi));
  let a10 = textureLoad(picture, clamp(b + vec2i(1, 0), vec2i(0), hi));
  let a01 = textureLoad(picture, clamp(b + vec2i(0, 1), vec2i(0), hi));
  let a11 = textureLoad(picture, clamp(b + vec2i(1, 1), vec2i(0), hi));
  let top = a00 + (a10 - a00) * f.x;
  let bottom = a01 + (a11 - a01) * f.x;
  return roundHalf4(top + (bottom - top) * f.y);
}

fn luma(c: vec3f) -> f32 {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// pcg3d: three numbers in 0 to 1 from three integers.
fn rand3(a: u32, b: u32, c: u32) -> vec3f {
  var v = vec3u(a, b, c) * 1664525u + 1013904223u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v = v ^ (v >> vec3u(16u));
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  return vec3f(v) * (1.0 / 4294967295.0);
}

// The simplex lattice's permutation, mod289((34 x + 1) x), on whole numbers.
fn brushPermute(x: vec4u) -> vec4u {
  return ((34u * x + 1u) * x) % vec4u(289u);
}

struct Noise {
  value: f32,
  grad: vec3f,
}

// 3D simplex noise with its analytic gradient.
fn snoise3(v: vec3f) -> Noise {
  let cell = floor(v + (v.x + v.y + v.z) * (1.0 / 3.0));
  let x0 = v - cell + (cell.x + cell.y + cell.z) * (1.0 / 6.0);
  let g = step(x0.yzx, x0.xyz);
  let l = 1.0 - g;
  let i1 = min(g, l.zxy);
  let i2 = max(g, l.zxy);
  let x1 = x0 - i1 + 1.0 / 6.0;
  let x2 = x0 - i2 + 1.0 / 3.0;
  let x3 = x0 - 0.5;

  let ci = vec3i(cell);
  let i = vec3u(((ci % 289) + 289) % 289);
  let u1 = vec3u(i1);
  let u2 = vec3u(i2);
  var p = brushPermute(vec4u(i.z) + vec4u(0u, u1.z, u2.z, 1u));
  p = brushPermute(p + vec4u(i.y) + vec4u(0u, u1.y, u2.y, 1u));
  p = brushPermute(p + vec4u(i.x) + vec4u(0u, u1.x, u2.x, 1u));

  // Gradients on a 7 x 7 grid.
  let j = p % vec4u(49u);
  let gx = vec4f(j / vec4u(7u));
  let gy = vec4f(j % vec4u(7u));
  let x = gx * 0.285714285714 - 0.928571428571;
  let y = gy * 0.285714285714 - 0.928571428571;
  let h = 1.0 - abs(x) - abs(y);
  let b0 = vec4f(x.xy, y.xy);
  let b1 = vec4f(x.zw, y.zw);
  let s0 = floor(b0) * 2.0 + 1.0;
  let s1 = floor(b1) * 2.0 + 1.0;
  let sh = -step(h, vec4f(0.0));
  let a0 = b0.xzyw + s0.xzyw * sh.xxyy;
  let a1 = b1.xzyw + s1.xzyw * sh.zzww;
  var g0 = vec3f(a0.xy, h.x);
  var g1 = vec3f(a0.zw, h.y);
  var g2 = vec3f(a1.xy, h.z);
  var g3 = vec3f(a1.zw, h.w);
  let norm = 1.79284291400159 - 0.85373472095314 * vec4f(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3));
  g0 = g0 * norm.x;
  g1 = g1 * norm.y;
  g2 = g2 * norm.z;
  g3 = g3 * norm.w;

  let m = max(0.6 - vec4f(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), vec4f(0.0));
  let m2 = m * m;
  let m4 = m2 * m2;
  let gdx = vec4f(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3));
  let t = m2 * m * gdx;
  var grad = -8.0 * (t.x * x0 + t.y * x1 + t.z * x2 + t.w * x3);
  grad = grad + (m4.x * g0 + m4.y * g1 + m4.z * g2 + m4.w * g3);
  return Noise(42.0 * dot(m4, gdx), 42.0 * grad);
}

// The curl of three noise fields: a flow without divergence.
fn curlNoise(p: vec3f) -> vec3f {
  let a = snoise3(p).grad;
  let b = snoise3(p + vec3f(31.416, 17.2, 9.1)).grad;
  let c = snoise3(p + vec3f(-12.3, 44.1, 27.8)).grad;
  return vec3f(c.y - b.z, a.z - c.x, b.x - a.y);
}
