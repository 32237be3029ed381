// VHS prep: the raster read line by line as a worn tape plays it (jitter,
// wow, the tracking band, the head-switch tear, flagging, cue bars, the
// event bands and the crease, the vertical roll), the interlace weave with
// the kept frame and the tape's own on-screen display, recorded onto the
// tape so every later artifact wears it. One row per prep row of the lines
// table (the tap passes read each once): display colour, and the line's
// disturbance in alpha.

//! import "fx/vhs/vhsShared.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "fx/vhs/vhsEncode.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;
// The source and the kept frame are the rgba16float working picture's
// format, read as read-only storage textures.
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var prev_tex: texture_storage_2d<rgba16float, read>;
// Sampled: the source, the kept frame, the encode curve and the lines table
// are the four storage textures a stage takes.
@group(0) @binding(3) var hud_tex: texture_2d<f32>;
@group(0) @binding(4) var src_sampler: sampler;
@group(0) @binding(6) var lines_tex: texture_storage_2d<rgba32float, read>;
// The first and last HUD columns holding ink in the rows the tape's read
// reaches (first right of last: none).
@group(0) @binding(7) var<uniform> tape_ink: vec4f;

// The tape's HUD read at `at` (its top half and the row after it), mixed
// over `col`. Where its columns hold no ink the read would be clear at a
// finite `at`, and its mix would leave col as it is (but for a -0 made +0,
// which the unorm target stores alike): both are skipped.
fn tapeHud(col: vec3f, at: vec2f) -> vec3f {
  let corner = texelCornerClamped(hud_tex, at);
  let x0 = clamp(corner.b.x, 0, corner.hi.x);
  let x1 = clamp(corner.b.x + 1, 0, corner.hi.x);
  if (f32(x1) < tape_ink.x || f32(x0) > tape_ink.y) { return col; }
  let osd = vhsBilinear(cornerQuad(hud_tex, corner), 4u);
  return mix(col, osd.rgb, osd.a);
}

@fragment
fn fs_prep(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let L = params.lines;
  let entry = vhsPrepEntry(lines_tex, frag.xy);
  let lineT = entry.line.y;
  let line = floor(lineT * L);
  let dx = entry.line.x;
  let disturb = entry.line.z;

  let uv2 = vec2f(entry.uvX + dx, lineT);
  let tone = vec3f(params.brightness, params.contrast, params.gamma);
  var col = tapeColour(vhsSample3(src, flipUv(uv2)), tone);
  let odd = line - floor(line * 0.5) * 2.0;
  if (params.comb > 0.001 && odd > 0.5) {
    let prev = tapeColour(vhsSample3(prev_tex, flipUv(uv2)), tone);
    col = col + (prev - col) * params.comb;
  }
  if (params.tapeOsd > 0.5 && entry.ink) {
    col = tapeHud(col, vec2f(uv2.x, (1.0 - lineT) * 0.5));
  }
  if (params.roll > 0.001) {
    let seam = min(lineT, 1.0 - lineT);
    col *= 1.0 - (1.0 - smoothstep(0.0, 0.05, seam)) * 0.85;
  }
  return vec4f(col, disturb);
}
