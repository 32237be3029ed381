// One texel per prism dot: its colour through the streak's directional blur
// with a chromatic split, the glass palette and the glint, and its radius.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/prismCommon.wgsl"

@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var mask_tex: texture_2d<f32>;
@group(0) @binding(4) var band_tex: texture_2d<f32>;
@group(0) @binding(5) var samp: sampler;

fn pdGrade(c: vec3f) -> vec3f {
  let blacks = u.grade.y;
  let g = clamp((((c * sh.tone.x - 0.5) * sh.tone.y + 0.5) - blacks) / max(1.0 - blacks, 0.001), vec3f(0.0), vec3f(1.0));
  return clamp(mix(vec3f(sfLuma(g)), g, u.grade.z), vec3f(0.0), vec3f(1.0));
}

fn pdTint(l: f32) -> vec3f {
  return mix(mix(u.tintS.rgb, u.tintM.rgb, smoothstep(0.05, 0.5, l)), u.tintH.rgb, smoothstep(0.5, 0.95, l)) *
         (0.3 + 1.05 * l);
}

@fragment
fn fs_dots(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let texel = vec2i(floor(frag.xy));
  let col = texel.x - 1;
  let row = texel.y - 1;
  let cw = 1.0 / u.pattern.x;
  let centre = pmCentre(col, row);
  let cuv = vec2f(centre.x, centre.y * sh.frame.x / sh.frame.y);
  let bt = textureLoad(band_tex, texel, 0);
  let a = bt.a;
  let glint = bt.rgb;
  let spark = max(glint.r, max(glint.g, glint.b));
  let band = pmBand(cuv.y);
  let sx = mix(cuv.x, band.z, u.streak2.x * a) + band.y * u.streak.w * a;
  let radial = 2.0 * length(cuv - 0.5);
  let caPix = cw * u.fringe.x * (0.5 + u.fringe.y * radial * radial * 2.0 + 2.5 * a);
  let halfLen = 0.5 * cw * u.streak.z * a + caPix;
  let caT = caPix / max(2.0 * halfLen, 1e-5);
  var acc = vec3f(0.0);
  var tones = vec3f(0.0);
  var wsum = vec3f(0.0001);
  for (var i = 0; i < 13; i++) {
    let ti = f32(i) / 12.0 - 0.5;
    let s = textureSampleLevel(src, samp, vec2f(sx + 2.0 * ti * halfLen, 1.0 - cuv.y), 0.0).rgb;
    let w = exp(-6.0 * vec3f((ti + caT) * (ti + caT), ti * ti, (ti - caT) * (ti - caT)));
    acc += s * w;
    tones += sfLuma(s) * w;
    wsum += w;
  }
  var bgF = 1.0;
  if (sh.tone.z > 0.5) {
    bgF = mix(sh.scene.w, 1.0, textureSampleLevel(mask_tex, samp, vec2f(cuv.x, 1.0 - cuv.y), 0.0).r);
  }
  let graded = pdGrade(acc / wsum * bgF);
  let toned = pdGrade(tones / wsum * bgF);
  let glass = vec3f(pdTint(toned.r).r, pdTint(toned.g).g, pdTint(toned.b).b);
  var c = mix(graded, glass, u.grade.w);
  let iri = sfHsv(sfHash(vec2i(col, row), 99u).z, 0.85, 1.0);
  c = mix(c, iri * (0.15 + 1.5 * sfLuma(c)), 0.55 * u.grade.x);
  let l = sfLuma(graded);
  c = mix(c * (1.0 + 0.4 * spark), glint / max(spark, 0.001) * (0.75 + 0.6 * l), clamp(1.1 * spark, 0.0, 0.95));
  let radius = u.pattern.y * (0.18 + 0.82 * pow(l, u.pattern.z)) * (1.0 + 0.35 * spark) *
               mix(1.0, 1.0 - sh.finish.x * smoothstep(0.35, 1.25, radial), 0.6);
  return vec4f(c, radius);
}
