// The steps of one direction of the look's 25-tap Gaussian halo blur, shared
// by its single, shared and paired halo blur passes.

struct BlurSums {
  colour: vec3f,
  alpha: f32,
  total: f32,
};

fn blur_step(sigma: f32) -> f32 {
  return max(1.0, 3.0 * sigma / 12.0);
}

// The weights of taps 0 ... 12: taps i and -i have the same weight.
fn blur_weights(sigma: f32, step: f32) -> array<f32, 13> {
  var weights: array<f32, 13>;
  for (var k = 0; k <= 12; k = k + 1) {
    let offset = f32(k) * step;
    weights[k] = exp(-0.5 * offset * offset / (sigma * sigma));
  }
  return weights;
}

// The weights of a pass's taps and their sum, the same for every pixel:
// worked out once a vertex and handed to the pixels flat. a, b, c hold taps
// 0 ... 11; d.x tap 12 and d.y the sum over taps -12 ... 12 in the order the
// taps are added.
struct BlurTable {
  a: vec4f,
  b: vec4f,
  c: vec4f,
  d: vec2f,
};

fn blur_table(sigma: f32) -> BlurTable {
  let w = blur_weights(sigma, blur_step(sigma));
  var total = 0.0;
  for (var i = -12; i <= 12; i = i + 1) {
    total = total + w[abs(i)];
  }
  return BlurTable(vec4f(w[0], w[1], w[2], w[3]), vec4f(w[4], w[5], w[6], w[7]), vec4f(w[8], w[9], w[10], w[11]),
                   vec2f(w[12], total));
}

fn blur_table_weights(t: BlurTable) -> array<f32, 13> {
  return array<f32, 13>(t.a.x, t.a.y, t.a.z, t.a.w, t.b.x, t.b.y, t.b.z, t.b.w, t.c.x, t.c.y, t.c.z, t.c.w, t.d.x);
}

// The weights of taps -12 ... 12 in the order they are added.
fn blur_table_taps(t: BlurTable) -> array<f32, 25> {
  return array<f32, 25>(t.d.x, t.c.w, t.c.z, t.c.y, t.c.x, t.b.w, t.b.z, t.b.y, t.b.x, t.a.w, t.a.z, t.a.y, t.a.x,
                        t.a.y, t.a.z, t.a.w, t.b.x, t.b.y, t.b.z, t.b.w, t.c.x, t.c.y, t.c.z, t.c.w, t.d.x);
}

fn blur_sample(src: texture_2d<f32>, samp: sampler, tap: vec2f) -> vec4f {
  return textureSampleLevel(src, samp, clamp(tap, vec2f(0.0), vec2f(1.0)), 0.0);
}

fn blur_inside(tap: vec2f) -> bool {
  return all(tap >= vec2f(0.0)) && all(tap <= vec2f(1.0));
}

// One tap added to the sums; a tap outside the picture adds no colour, but
// its alpha and weight count.
fn blur_add(sums: BlurSums, c: vec3f, a: f32, tap: vec2f, weight: f32) -> BlurSums {
  return BlurSums(sums.colour + select(vec3f(0.0), c, blur_inside(tap)) * weight, sums.alpha + a * weight,
                  sums.total + weight);
}

fn blur_result(sums: BlurSums, alpha_mask: f32) -> vec4f {
  let norm = max(sums.total, 0.0001);
  return vec4f(sums.colour / norm, select(1.0, sums.alpha / norm, alpha_mask > 0.5));
}
