// Halftone press ink bloom: Across boxes the screen down by k and blurs the
// ink above the paper across, Down blurs it down, Mix adds it back over the
// screen.

struct PressGlow {
  size: vec2f,  // the texture read, in texels
  k: f32,
  radius: f32,
  mode: f32,    // 0 across, 1 down, 2 mix
  amount: f32,
  paper: vec3f,
}

@group(0) @binding(0) var<uniform> glow: PressGlow;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var screen: texture_2d<f32>;
@group(0) @binding(3) var<uniform> weights: array<vec4f, 9>;

fn glowWeight(i: i32) -> f32 {
  return weights[i / 4][i % 4];
}

fn glowBoxed(at: vec2i) -> vec3f {
  let k = i32(glow.k);
  let last = vec2i(glow.size) - 1;
  var sum = vec3f(0.0);
  for (var y = 0; y < k; y = y + 1) {
    for (var x = 0; x < k; x = x + 1) {
      sum = sum + textureLoad(src, min(at * k + vec2i(x, y), last), 0).rgb;
    }
  }
  return sum / f32(k * k) - glow.paper;
}

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(frag.xy);
  let radius = i32(glow.radius);
  if (glow.mode < 0.5) {
    let lastX = i32(ceil(glow.size.x / glow.k)) - 1;
    var sum = glowBoxed(at) * glowWeight(0);
    for (var t = 1; t <= radius; t = t + 1) {
      sum = sum + (glowBoxed(vec2i(max(at.x - t, 0), at.y)) + glowBoxed(vec2i(min(at.x + t, lastX), at.y))) * glowWeight(t);
    }
    return vec4f(sum, 1.0);
  }
  if (glow.mode < 1.5) {
    let lastY = i32(glow.size.y) - 1;
    var sum = textureLoad(src, at, 0).rgb * glowWeight(0);
    for (var t = 1; t <= radius; t = t + 1) {
      sum = sum + (textureLoad(src, vec2i(at.x, max(at.y - t, 0)), 0).rgb +
                   textureLoad(src, vec2i(at.x, min(at.y + t, lastY)), 0).rgb) * glowWeight(t);
    }
    return vec4f(sum, 1.0);
  }
  let last = vec2i(textureDimensions(src)) - 1;
  let p = frag.xy / glow.k - 0.5;
  let a = vec2i(floor(p));
  let f = p - floor(p);
  let t00 = textureLoad(src, clamp(a, vec2i(0), last), 0).rgb;
  let t10 = textureLoad(src, clamp(a + vec2i(1, 0), vec2i(0), last), 0).rgb;
  let t01 = textureLoad(src, clamp(a + vec2i(0, 1), vec2i(0), last), 0).rgb;
  let t11 = textureLoad(src, clamp(a + vec2i(1, 1), vec2i(0), last), 0).rgb;
  let lit = mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
  let s = textureLoad(screen, at, 0);
  return vec4f(s.rgb + glow.amount * lit, s.a);
}
