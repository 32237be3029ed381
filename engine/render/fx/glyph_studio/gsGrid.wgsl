// Glyph studio grid pass: one texel per base cell (or ring cell) holding
// the cell's mean display colour and tone (A) and its mean coverage (B).
//! import "fx/glyph_studio/gsShared.wgsl"

@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var soft_tex: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;

struct GsPair {
  @location(0) a: vec4f,
  @location(1) b: vec4f,
}

@fragment
fn fs_grid(@builtin(position) frag: vec4f) -> GsPair {
  let texel = floor(frag.xy);
  let cw = gs.grid.x;
  let ch = gs.grid.y;
  var centre: vec2f;
  var box: vec2f;
  if (gsLayoutIs(2.0)) {
    let rc = (texel.y + 0.5) * ch;
    let n = max(1.0, floor(GS_TAU * rc / cw));
    if (texel.x >= n) {
      return GsPair(vec4f(0.0, 0.0, 0.0, -1.0), vec4f(0.0));
    }
    let ac = (texel.x + 0.5) / n * GS_TAU - GS_PI + gsTurn(n);
    centre = gs.frame.xy * 0.5 + rc * vec2f(cos(ac), sin(ac));
    box = vec2f(GS_TAU * rc / n, ch);
  } else {
    let cell = texel + gs.origin.xy;
    let cc = (cell + 0.5) * vec2f(cw, ch);
    let sx = cc.x - gs.shift.x - gsBrick(cell.y);
    var sy = cc.y;
    if (gsLayoutIs(3.0)) {
      sy = cc.y + gs.shift.z * sin(cc.x / gs.shift.w * GS_TAU + gs.shift.y);
    } else if (gsLayoutIs(4.0)) {
      for (var k = 0; k < 3; k = k + 1) {
        sy = cc.y + gs.shift.z * (gsSoftAt(soft_tex, vec2f(sx, sy)) - 0.5) * 2.0;
      }
    }
    centre = vec2f(sx, sy);
    box = vec2f(cw, ch);
  }
  let n = u32(gs.rings.w);
  let nf = gs.rings.w;
  var colour = vec3f(0.0);
  var tone = 0.0;
  var cover = 0.0;
  for (var j = 0u; j < n; j = j + 1u) {
    for (var i = 0u; i < n; i = i + 1u) {
      let p = centre + ((vec2f(f32(i), f32(j)) + 0.5) / nf - 0.5) * box;
      let r = gsRead(src_tex, src_sampler, p);
      colour = colour + r.colour * r.cover;
      tone = tone + r.tone * r.cover;
      cover = cover + r.cover;
    }
  }
  let mean = cover / (nf * nf);
  if (mean < 10.0 / 255.0) {
    return GsPair(vec4f(0.0, 0.0, 0.0, -1.0), vec4f(mean, 0.0, 0.0, 0.0));
  }
  return GsPair(vec4f(colour / cover, tone / cover), vec4f(mean, 0.0, 0.0, 0.0));
}
