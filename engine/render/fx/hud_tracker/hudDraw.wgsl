// HUD tracker draw: the picture toned and dimmed, and over it the telemetry
// of the subject found this frame: the global box, the connections, the
// node marks and their label blocks. Sound moves slide, grow and fade the
// overlay only. Straight linear light, the picture's alpha.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "fx/hud_tracker/hudShared.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> params: HudParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> stats: HudStats;
@group(0) @binding(3) var<uniform> nodes: array<vec4f, 120>;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var picture: texture_2d<f32>;

fn pictureAt(i: vec2i) -> vec4f {
  let dims = vec2i(textureDimensions(picture));
  return textureLoad(picture, clamp(i, vec2i(0), dims - 1), 0);
}

fn shownPicture(p: vec2f) -> vec4f {
  let dims = vec2f(textureDimensions(picture));
  // p is a fragment centre here: its texel needs no conversion.
  if (all(dims == params.size.xy)) { return pictureAt(vec2i(wholeToU32x2(floor(p)))); }
  let q = (floor(p) + 0.5) * dims / params.size.xy - 0.5;
  let i = vec2i(floor(q));
  let f = q - floor(q);
  let top = mix(pictureAt(i), pictureAt(i + vec2i(1, 0)), f.x);
  let bottom = mix(pictureAt(i + vec2i(0, 1)), pictureAt(i + vec2i(1, 1)), f.x);
  return mix(top, bottom, f.y);
}

fn hudLine(p: vec2f, a: vec2f, b: vec2f, w: f32) -> f32 {
  let ab = b - a;
  let h = clamp(dot(p - a, ab) / max(dot(ab, ab), 0.0001), 0.0, 1.0);
  let d = length(p - a - ab * h);
  return 1.0 - smoothstep(w * 0.5, w * 0.5 + 1.0, d);
}

fn hudOutline(p: vec2f, lo: vec2f, hi: vec2f, w: f32) -> f32 {
  if (p.x < lo.x || p.y < lo.y || p.x > hi.x || p.y > hi.y) { return 0.0; }
  let d = min(min(p.x - lo.x, hi.x - p.x), min(p.y - lo.y, hi.y - p.y));
  return 1.0 - smoothstep(w * 0.5, w * 0.5 + 1.0, d);
}

fn hudCorners(p: vec2f, lo: vec2f, hi: vec2f, len: f32, w: f32) -> f32 {
  var m = 0.0;
  m = max(m, hudLine(p, lo, lo + vec2f(len, 0.0), w));
  m = max(m, hudLine(p, lo, lo + vec2f(0.0, len), w));
  m = max(m, hudLine(p, vec2f(hi.x, lo.y), vec2f(hi.x - len, lo.y), w));
  m = max(m, hudLine(p, vec2f(hi.x, lo.y), vec2f(hi.x, lo.y + len), w));
  m = max(m, hudLine(p, vec2f(lo.x, hi.y), vec2f(lo.x + len, hi.y), w));
  m = max(m, hudLine(p, vec2f(lo.x, hi.y), vec2f(lo.x, hi.y - len), w));
  m = max(m, hudLine(p, hi, hi - vec2f(len, 0.0), w));
  m = max(m, hudLine(p, hi, hi - vec2f(0.0, len), w));
  return m;
}

fn hudMark(p: vec2f, node: vec2f, v: f32, w: f32) -> f32 {
  let style = round(params.style.y);
  let d = length(p - node);
  if (style > 2.5) {
    return max(1.0 - smoothstep(w * 0.5, w * 0.5 + 1.0, abs(d - 6.0 * v)), 1.0 - smoothstep(1.2 * v, 1.2 * v + 0.8, d));
  }
  if (style > 1.5) { return 1.0 - smoothstep(2.4 * v, 2.4 * v + 1.0, d); }
  let box = hudOutline(p, node - 4.0 * v, node + 4.0 * v, w);
  if (style > 0.5) {
    let cross = max(hudLine(p, node - vec2f(8.0 * v, 0.0), node + vec2f(8.0 * v, 0.0), w),
                    hudLine(p, node - vec2f(0.0, 8.0 * v), node + vec2f(0.0, 8.0 * v), w));
    return max(box, cross);
  }
  return box;
}

fn hudLabel(p: vec2f, o: vec2f, i: f32, u: f32) -> f32 {
  let lp = p - o - vec2f(8.0, -4.0) * u;
  if (lp.x < 0.0 || lp.y < 0.0 || lp.x > 52.0 * u || lp.y > 10.0 * u) { return 0.0; }
  let cell = floor(lp / (vec2f(4.0, 3.0) * u));
  let style = round(params.look.w);
  let r = hudSeeded(cell.x + 3.0 * i, cell.y, 29.0 + 13.0 * style);
  if (style > 1.5) { return select(0.0, 1.0, cell.x == 0.0 || cell.x == 5.0 || cell.x == 11.0 || r > 0.72); }
  if (style > 0.5) { return select(0.0, 1.0, cell.y == 0.0 || cell.y == 2.0 || r > 0.58); }
  return select(0.0, 1.0, r > 0.45);
}

fn hudOverlay(p: vec2f, grow: f32) -> vec4f {
  let u = params.size.z;
  let wh = params.size.xy;
  let count = wholeToU32(clamp(round(params.size.w), 2.0, 60.0));
  let minP = vec2f(f32(stats.minX), f32(stats.minY));
  let maxP = vec2f(f32(stats.maxX), f32(stats.maxY));
  let w = max(0.5, params.style.z) * grow;
  var colour = params.fg.rgb;
  var alpha = 0.0;
  if (params.style.w > 0.5) {
    let lo = clamp(minP - 12.0 * u, vec2f(2.0 * u), wh - 2.0 * u);
    let hi = clamp(maxP + 12.0 * u, vec2f(2.0 * u), wh - 2.0 * u);
    var box: f32;
    if (round(params.look.x) > 0.5) {
      box = hudOutline(p, lo, hi, w);
    } else {
      box = hudCorners(p, lo, hi, min(24.0 * u, max(6.0 * u, (hi.x - lo.x) * 0.1)), w);
    }
    alpha = max(alpha, box * 0.85);
  }
  let connection = round(params.style.x);
  if (connection < 0.5) {
    // Each node read once, the previous one carried to the next line.
    var a = nodes[0].xy;
    for (var i = 1u; i < count; i++) {
      let b = nodes[i].xy;
      let line = hudLine(p, a, b, w);
      // The dash only where the line shows: far from it the answer is 0.
      if (line > 0.0) {
        let ab = b - a;
        let h = clamp(dot(p - a, ab) / max(dot(ab, ab), 0.0001), 0.0, 1.0);
        let d = length(p - a - ab * h);
        let dash = select(0.35, 1.0, hudSeeded(floor(d * 0.2 / u), f32(i), 3.0) > 0.35);
        alpha = max(alpha, line * 0.42 * dash);
      }
      a = b;
    }
  } else if (connection < 1.5) {
    let maxDist = max(30.0 * u, min(wh.x, wh.y) * 0.25);
    for (var i = 0u; i < count; i++) {
      let a = nodes[i].xy;
      for (var j = i + 1u; j <= i + 4u && j < count; j++) {
        let b = nodes[j].xy;
        let dist = distance(a, b);
        if (dist < maxDist) {
          alpha = max(alpha, hudLine(p, a, b, w) * (1.0 - dist / maxDist) * 0.45);
        }
      }
    }
  }
  let v = u * grow;
  // The node index also counted as a float: no conversion per node.
  let shares = max(1.0, f32(count));
  var index = 0.0;
  for (var i = 0u; i < count; i++) {
    let node = nodes[i].xy;
    let m = hudMark(p, node, v, w);
    if (m > alpha) {
      colour = nodes[60u + i].rgb;
      alpha = m;
    }
    if (index / shares <= params.look.y) {
      let l = hudLabel(p, node, index, u);
      if (l > alpha) {
        colour = nodes[60u + i].rgb;
        alpha = l;
      }
    }
    index = index + 1.0;
  }
  return vec4f(colour, clamp(alpha, 0.0, 1.0));
}

fn srcTexel(i: vec2i) -> vec3f {
  let dims = vec2i(textureDimensions(src));
  return textureLoad(src, clamp(i, vec2i(0), dims - 1), 0).rgb;
}

@fragment
fn fs_draw(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let shown = shownPicture(p);
  var colour = hudEncode(shown.rgb);
  colour = pow(clamp(colour, vec3f(0.0), vec3f(1.0)), vec3f(1.0 / max(params.tone.z, 0.0001)));
  colour = (colour - 0.5) * (1.0 + params.tone.y / 100.0) + 0.5;
  colour = clamp(colour + params.tone.x / 100.0, vec3f(0.0), vec3f(1.0));
  colour = mix(colour, vec3f(0.0), clamp(params.look.z, 0.0, 1.0));
  if (stats.count > 0u) {
    var at = p;
    var scale = 1.0;
    var grow = 1.0;
    if (movesActive(moves)) {
      let u = params.size.z;
      let wh = params.size.xy;
      var t = vec2i(wholeToU32x2(floor(p)));
      if (any(vec2f(textureDimensions(src)) != wh)) { t = vec2i(floor(p / u)); }
      var edge = 0.0;
      if (params.tone.w >= 0.5) {
        let g = vec2f(movesLuma(srcTexel(t - vec2i(1, 0))) - movesLuma(srcTexel(t + vec2i(1, 0))),
                      movesLuma(srcTexel(t - vec2i(0, 1))) - movesLuma(srcTexel(t + vec2i(0, 1))));
        edge = clamp(length(g) * 2.6, 0.0, 1.0);
      }
      let features = movesFeatures(srcTexel(t), edge);
      let n = residualDivideFused2(p, max(wh, vec2f(1.0)));
      // One walk for the offset and both size answers (base 0.625).
      let walk = movesOffsetAndSizes(moves, features, n, max(6.0 * u, params.style.z * 4.0), wh, vec2f(0.625));
      at = p - walk.offset;
      scale = walk.tone.x * 1.6;
      grow = clamp(walk.tone.y / 0.625, 1.0, 1.5);
    }
    let overlay = hudOverlay(at, grow);
    colour = mix(colour, overlay.rgb, clamp(overlay.a * scale, 0.0, 1.0));
  }
  return vec4f(hudDecode(colour), shown.a);
}
