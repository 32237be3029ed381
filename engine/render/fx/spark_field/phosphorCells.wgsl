// One texel per phosphor dash: the tone it shows, kept with its afterglow,
// and how much of it is lit now.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct Cells {
  grid: vec4f,  // columns, dash cell in column widths, column jitter, black cutoff
  look: vec4f,  // tone detail, keep, beam, beam speed
}

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Cells;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var mask_tex: texture_2d<f32>;
@group(0) @binding(4) var wide_tex: texture_2d<f32>;
@group(0) @binding(5) var prev_tex: texture_2d<f32>;
@group(0) @binding(6) var samp: sampler;

fn pcTone(x: f32, y: f32, aspect: f32) -> f32 {
  let c = textureSampleLevel(src, samp, vec2f(x, 1.0 - y / aspect), 0.0).rgb;
  return (sfLuma(c) * sh.tone.x - 0.5) * sh.tone.y + 0.5;
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let texel = vec2i(floor(frag.xy));
  let aspect = sh.frame.y / sh.frame.x;
  let cw = 1.0 / u.grid.x;
  let ph = u.grid.y * cw;
  let seed = floatToU32(sh.tone.w);
  let jit = (sfHash(vec2i(texel.x, 0), seed * 17u + 1u).x - 0.5) * u.grid.z * ph;
  let colX = (f32(texel.x) + 0.5) * cw;
  let cellY = (f32(texel.y) - 1.0 + 0.5) * ph - jit;
  let middle = vec2f(colX, 1.0 - cellY / aspect);
  var raw = 0.0;
  for (var j = -1; j <= 1; j++) {
    let y = cellY + f32(j) * ph / 3.0;
    raw += pcTone(colX - cw / 4.0, y, aspect) + pcTone(colX + cw / 4.0, y, aspect);
  }
  raw /= 6.0;
  let shaped = raw + u.look.x * (raw - textureSampleLevel(wide_tex, samp, middle, 0.0).r);
  var l = clamp(shaped, 0.0, 0.75);
  if (shaped > 0.75) { l = 0.75 + 0.25 * (1.0 - exp(-2.6 * (shaped - 0.75))); }
  let matte = textureSampleLevel(mask_tex, samp, middle, 0.0).r;
  if (sh.tone.z > 0.5) { l *= mix(sh.scene.w, 1.0, matte); }
  l *= smoothstep(u.grid.w, u.grid.w + 0.1, l);
  let behind = fract(sh.frame.w * u.look.w - (1.0 - middle.y));
  let lifted = l * (1.0 + 1.2 * u.look.z * (exp(-9.0 * behind) + exp(-40.0 * (1.0 - behind))));
  let kept = textureLoad(prev_tex, texel, 0).r * u.look.y;
  return vec4f(max(lifted, kept), l, 0.0, 1.0);
}
