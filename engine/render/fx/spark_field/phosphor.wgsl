// The phosphor look: vertical columns of dashes shaped from their cells,
// with a local glow and a white core; adds light (alpha 0).
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct Params {
  amount: vec4f,
  lines: vec4f,   // columns, line width, dash cell, line spread
  lines2: vec4f,  // dash fill, highlight fuse, black cutoff, softness
  glow: vec4f,    // column jitter, line glow
  ink: vec4f,     // ink colour, white core
}

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Params;
@group(0) @binding(2) var cells_tex: texture_2d<f32>;

// The six-bit van der Corput radical inverse in base 2.
fn phVdc(i: u32) -> f32 {
  return f32(reverseBits(i & 63u) >> 26u) / 64.0;
}

@fragment
fn fs_phosphor(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let aspect = sh.frame.y / sh.frame.x;
  let p = vec2f(uv.x, (1.0 - uv.y) * aspect);
  let cols = u.lines.x;
  let cw = 1.0 / cols;
  let ph = u.lines.z * cw;
  let seed = floatToU32(sh.tone.w);
  let col = floor(p.x / cw);
  let jit = (sfHash(vec2i(i32(col), 0), seed * 17u + 1u).x - 0.5) * u.glow.x * ph;
  let cell = floor((p.y + jit) / ph);
  let cellY = (cell + 0.5) * ph - jit;
  let colX = (col + 0.5) * cw;
  let dims = vec2i(textureDimensions(cells_tex));
  let at = clamp(vec2i(i32(col), i32(cell) + 1), vec2i(0), dims - 1);
  let d = textureLoad(cells_tex, at, 0);
  let l = d.r;
  let live = d.g;
  let density = clamp(pow(l, u.lines.w) * 1.35, 0.0, 1.0);
  let P = phVdc(floatToU32(col) % 64u) * 0.95;
  let colOn = smoothstep(P, P + 0.05, density);
  let duty = mix(u.lines2.x, 0.97, smoothstep(0.1, 0.9, l));
  let width = mix(u.lines.y, 1.05, u.lines2.y * smoothstep(0.5, 0.95, l));
  let dx = abs(p.x - colX) / cw;
  let dy = abs(p.y - cellY) / ph;
  let halfLen = 0.55 * duty;
  let soft = max(u.lines2.w, 0.03);
  let wHalf = width / 2.0;
  let pxX = cols / sh.frame.x * 0.5;
  let pxY = pxX / u.lines.z;
  let xCore = 1.0 - smoothstep(wHalf * (1.0 - soft) - pxX, wHalf + pxX, dx);
  let yCore = 1.0 - smoothstep(halfLen * (1.0 - soft) - pxY, halfLen + max(0.015, pxY), dy);
  let bright = (0.3 + 0.7 * pow(l, 0.8)) * colOn;
  let ink = xCore * yCore * bright;
  let gy = max(0.0, dy - halfLen);
  let localGlow = exp(-26.0 * dx * dx) * exp(-90.0 * gy * gy) * bright * u.glow.y * 0.55;
  let I = ink + localGlow;
  var c = u.ink.rgb * I;
  let coreIn = max(0.35 * wHalf, 1.1 * pxX);
  let core = 1.0 - smoothstep(coreIn, coreIn + max(0.55 * wHalf, 2.0 * pxX), dx);
  c += (1.0 - u.ink.rgb) * I * I * u.ink.w * 0.55 * core * smoothstep(0.72, 1.1, live);
  return vec4f(c * u.amount.x, 0.0);
}
