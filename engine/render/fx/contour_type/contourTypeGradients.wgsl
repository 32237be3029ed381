// Contour type, gradients: a Sobel over the cell grid's contrasted luma.
// Output per cell: (magnitude / 4, contour angle in [0, pi), raw gy, the
// cell's alpha).

struct GradientParams {
  grid: vec4f,
}

@group(0) @binding(0) var<uniform> gradientParams: GradientParams;
@group(0) @binding(1) var cells: texture_2d<f32>;

const CT_PI: f32 = 3.14159265358979;

fn ctTypeLum(c: vec2i) -> f32 {
  let last = vec2i(gradientParams.grid.xy) - 1;
  let l = textureLoad(cells, clamp(c, vec2i(0), last), 0).x;
  return clamp((l - 0.5) * gradientParams.grid.z + 0.5, 0.0, 1.0);
}

@fragment
fn fs_gradients(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = vec2i(floor(frag.xy));
  let tl = ctTypeLum(c + vec2i(-1, -1));
  let t = ctTypeLum(c + vec2i(0, -1));
  let tr = ctTypeLum(c + vec2i(1, -1));
  let l = ctTypeLum(c + vec2i(-1, 0));
  let r = ctTypeLum(c + vec2i(1, 0));
  let bl = ctTypeLum(c + vec2i(-1, 1));
  let b = ctTypeLum(c + vec2i(0, 1));
  let br = ctTypeLum(c + vec2i(1, 1));
  let gx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
  let gy = (bl + 2.0 * b + br) - (tl + 2.0 * t + tr);
  var angle = select(atan2(gy, gx), 0.0, gx == 0.0 && gy == 0.0) + CT_PI * 0.5;
  if (angle >= CT_PI) { angle = angle - CT_PI; }
  if (angle < 0.0) { angle = angle + CT_PI; }
  let alpha = textureLoad(cells, c, 0).y;
  return vec4f(length(vec2f(gx, gy)) * 0.25, angle, gy, alpha);
}
