// VHS display: the glass of the tube. Curvature, gun convergence, the
// quarter-size bloom and its streaks, the tape grade (warmth, hue drift,
// saturation, the aged-tape curve, black and white), the sound moves, the
// player's own display, then one scalar tail (scanlines, hum bar, flicker,
// vignette, bezel, rounded corners) over the picture and the tube's black
// alike; decoded to linear light, emissive gain above that black. The tube
// black's grade and the flicker gain are read from the lines table (rows 0
// and 1).

//! import "fx/vhs/vhsShared.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "fx/vhs/vhsGrade.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;
@group(0) @binding(1) var signal_tex: texture_2d<f32>;
@group(0) @binding(2) var bloom_tex: texture_2d<f32>;
// The HUD is read texel by texel at held texels, as a read-only storage
// texture.
@group(0) @binding(3) var hud_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(4) var src: texture_2d<f32>;
@group(0) @binding(5) var glass_sampler: sampler;
@group(0) @binding(6) var hud_sampler: sampler;
@group(0) @binding(7) var<uniform> moves: MovesParams;
@group(0) @binding(8) var lines_tex: texture_storage_2d<rgba32float, read>;

fn signalAt(uv: vec2f) -> vec3f {
  return textureSampleLevel(signal_tex, glass_sampler, flipUv(uv), 0.0).rgb;
}

fn bloomAt(uv: vec2f) -> vec3f {
  return textureSampleLevel(bloom_tex, glass_sampler, flipUv(uv), 0.0).rgb;
}

// normalized: labUv of the fragment.
fn playerHudPixel(normalized: vec2f, curve: f32, hudSize: vec2f) -> vec2i {
  let q = vec2f(radd(rmul(normalized.x, 2.0), -1.0), radd(rmul(normalized.y, 2.0), -1.0));
  let rho = radd(rmul(q.x, q.x), rmul(q.y, q.y));
  let bend = vhsPlayerBend(rho, curve);
  let x = wholeTexel(rmul(radd(rmul(rmul(q.x, bend), 0.5), 0.5), hudSize.x), hudSize.x - 1.0);
  return vec2i(i32(x), vhsPlayerHudRow(q.y, bend, hudSize.y));
}

fn srcLinear(at: vec2f) -> vec3f {
  return textureSampleLevel(src, glass_sampler, flipUv(at), 0.0).rgb;
}

fn decode(v: f32) -> f32 {
  if (v <= 0.04045) { return v / 12.92; }
  return pow((v + 0.055) / 1.055, 2.4);
}

fn y709(c: vec3f) -> f32 {
  return dot(c, vec3f(0.2126, 0.7152, 0.0722));
}

@fragment
fn fs_display(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let canvas = params.resolution;
  let curve = params.curve;
  let column = vhsColumnAt(lines_tex, p.x);
  let row = vhsRowAt(lines_tex, p.y);
  let lab = vhsLabUv(column.x, row);
  let q = lab * 2.0 - 1.0;
  let r2 = dot(q, q);
  let qd = q * (1.0 + curve * 0.11 * r2 + curve * 0.03 * r2 * r2);
  let uv = qd * 0.5 + 0.5;

  // The source at uv: its colour for the moves, its alpha for the output.
  let srcAt = textureSampleLevel(src, glass_sampler, flipUv(uv), 0.0);
  var tapeUv = uv;
  let n = p / max(canvas, vec2f(1.0));
  var features = vec4f(0.0);
  let movesOn = movesActive(moves);
  if (movesOn) {
    var edge = 0.0;
    if (moves.head.z > 0.5) {
      let px = vec2f(1.0) / max(canvas, vec2f(1.0));
      let gx = movesLuma(srcLinear(uv - vec2f(px.x, 0.0))) - movesLuma(srcLinear(uv + vec2f(px.x, 0.0)));
      let gy = movesLuma(srcLinear(uv + vec2f(0.0, px.y))) - movesLuma(srcLinear(uv - vec2f(0.0, px.y)));
      edge = clamp(length(vec2f(gx, gy)) * 2.6, 0.0, 1.0);
    }
    features = movesFeatures(srcAt.rgb, edge);
    let shift = movesOffsetUnrolled(moves, features, n, max(4.0, canvas.x / 150.0), canvas);
    tapeUv = uv + vec2f(-shift.x, shift.y) / max(canvas, vec2f(1.0));
  }

  let dx = params.conv * (1.2 + r2) * 1.7 / 440.0;
  var col = vec3f(signalAt(tapeUv + vec2f(dx, 0.0)).r, signalAt(tapeUv).g, signalAt(tapeUv - vec2f(dx, 0.0)).b);
  col += bloomAt(tapeUv) * params.bloom * 0.55;
  if (params.streak > 0.001) {
    var st = vec3f(0.0);
    for (var k = 1; k <= 4; k++) {
      let o = vec2f(0.0, 0.014 * f32(k));
      st += (max(bloomAt(tapeUv + o) - 0.5, vec3f(0.0)) + max(bloomAt(tapeUv - o) - 0.5, vec3f(0.0))) * exp(-0.5 * f32(k));
    }
    col += st * params.streak * 0.9;
  }
  col = vhsTapeGrade(col);
  var floorCol = column.yzw;
  if (movesOn) { col = movesTone(moves, features, n, col); }
  // Rows whose read meets no ink leave any colour it can hold (finite, never
  // -0) as the mix would.
  if (params.playerOsd > 0.5 && vhsPlayerInk(row)) {
    let hud = textureLoad(hud_tex, playerHudPixel(lab, curve, vec2f(textureDimensions(hud_tex))));
    col = mix(col, hud.rgb, hud.a);
  }

  let L = params.lines;
  let cpp = L / max(canvas.y, 1.0);
  let scanFit = 1.0 - smoothstep(0.72, 1.3, cpp);
  var tail = 1.0 - params.scan * 0.4 * scanFit * (0.5 + 0.5 * cos(uv.y * L * 6.2831853));
  let hd = (fract(uv.y + params.loopHum) - 0.5) * 3.6;
  tail *= 1.0 - params.hum * 0.28 * exp(-(hd * hd));
  tail *= row.w;
  tail *= 1.0 - params.vig * 0.55 * smoothstep(0.3, 1.5, length(qd));
  tail *= smoothstep(0.0, 0.004, uv.x) * (1.0 - smoothstep(0.996, 1.0, uv.x)) * smoothstep(0.0, 0.004, uv.y) *
          (1.0 - smoothstep(0.996, 1.0, uv.y));
  // The rounded corners: within 0.9 on both axes pw is below 0.87, under
  // the lower edge (1.02 or more for curve in [0, 1]), where the factor is 1.
  if (max(abs(qd.x), abs(qd.y)) >= 0.9) {
    let pw = pow(abs(qd.x), 8.0) + pow(abs(qd.y), 8.0);
    tail *= 1.0 - smoothstep(mix(2.6, 1.02, curve), mix(3.0, 1.3, curve), pw);
  }
  col *= tail;
  floorCol *= tail;

  let display = clamp(col, vec3f(0.0), vec3f(1.0));
  var linear = vec3f(decode(display.r), decode(display.g), decode(display.b));
  let floorLevel = clamp(y709(clamp(floorCol, vec3f(0.0), vec3f(1.0))), 0.0, 0.999);
  let tone = clamp((y709(display) - floorLevel) / max(1.0 - floorLevel, 0.001), 0.0, 1.0);
  linear *= mix(1.0, max(params.emissiveGain, 0.0), tone);
  let alpha = clamp(srcAt.a, 0.0, 1.0);
  return vec4f(linear, alpha);
}
