// One texel per prism dot: the glint of its sequin and its row's streak.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/prismCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var mask_tex: texture_2d<f32>;
@group(0) @binding(4) var prep_tex: texture_2d<f32>;
@group(0) @binding(5) var samp: sampler;

fn pbAt(t: texture_2d<f32>, lab: vec2f) -> vec4f {
  return textureSampleLevel(t, samp, vec2f(lab.x, 1.0 - lab.y), 0.0);
}

@fragment
fn fs_band(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let texel = vec2i(floor(frag.xy));
  let col = texel.x - 1;
  let row = texel.y - 1;
  let seed = floatToU32(sh.tone.w);
  let cw = 1.0 / u.pattern.x;
  let centre = pmCentre(col, row);
  let cuv = vec2f(centre.x, centre.y * sh.frame.x / sh.frame.y);
  var a = pmBand(cuv.y).x;
  let cling = u.streak2.z;
  if (cling > 0.001 && a > 0.001) {
    var ef: f32;
    if (sh.tone.z > 0.5) {
      let m = abs(pbAt(mask_tex, cuv + vec2f(3.0 * cw, 0.0)).r - pbAt(mask_tex, cuv - vec2f(3.0 * cw, 0.0)).r);
      let w = abs(pbAt(mask_tex, cuv + vec2f(9.0 * cw, 0.0)).r - pbAt(mask_tex, cuv - vec2f(9.0 * cw, 0.0)).r);
      ef = clamp(1.6 * m + 0.9 * w, 0.0, 1.0);
    } else {
      let d = sfLuma(pbAt(src, cuv + vec2f(3.0 * cw, 0.0)).rgb) - sfLuma(pbAt(src, cuv - vec2f(3.0 * cw, 0.0)).rgb);
      ef = smoothstep(0.02, 0.22, abs(d));
    }
    a *= mix(1.0, ef, cling);
  }
  let cell = sfHash(vec2i(col, row), seed * 23u + 1u);
  let tt = sh.frame.w * u.glitter.w;
  let cx = centre.x;
  let cy = centre.y;
  let swell = vec2f(sin(7.0 * cx + 4.0 * cy + 0.9 * tt) + 0.5 * sin(-13.0 * cx + 9.0 * cy - 0.6 * tt),
                    sin(6.0 * cy - 5.0 * cx - 0.7 * tt) + 0.5 * sin(15.0 * cy + 8.0 * cx + 0.5 * tt));
  let tilt = (2.0 * cell.yz - 1.0) + 0.55 * swell;
  let reach = max(1.5 * sqrt(max(u.glitter.x, 0.0)), 0.001);
  let flash = 1.0 - smoothstep(0.0, reach, length(tilt));
  let pr = pbAt(prep_tex, cuv);
  var lit = pr.r;
  if (sh.tone.z > 0.5) { lit *= mix(sh.scene.w, 1.0, pr.g); }
  let spark = u.glitter.y * pow(flash, 1.5) * smoothstep(0.02, 0.25, lit) * (0.4 + 0.6 * cell.w);
  let hue = cell.x + atan2(tilt.y, tilt.x) / 6.2831;
  return vec4f(sfHsv(fract(hue), u.glitter.z, 1.0) * spark, a);
}
