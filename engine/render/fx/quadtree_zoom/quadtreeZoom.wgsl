// Quadtree zoom: boxes no wider than a maximum size split into four while
// they hold more of the chosen detail than a threshold (down to a depth and
// a minimum size); every leaf shows its own centre magnified, graded by a
// colour theme and outlined by a border. An optional drift makes each
// leaf's zoom breathe and a sheen sweep the borders, whole times per loop.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "fx/quadtree_zoom/quadtreeZoomTree.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var picture: texture_2d<f32>;

const QT_TAU: f32 = 6.28318530718;

// What the leaves show at source point q.
fn pictureTexel(q: vec2f) -> vec4f {
  let dims = vec2f(textureDimensions(picture));
  var at = q;
  if (any(dims != srcSize())) {
    at = q * params.common1.xy / srcSize();
  }
  return textureLoad(picture, vec2i(clamp(round(at), vec2f(0.0), dims - 1.0)), 0);
}

// Features of the raster point q (clamped into the output).
fn featuresAt(q0: vec2f) -> vec4f {
  let q = clamp(q0, vec2f(0.0), params.common1.xy - 1.0);
  let k = srcSize() / max(params.common1.xy, vec2f(1.0));
  var edge = 0.0;
  if (params.common1.z > 0.5) {
    let d = params.hdr.y;
    let l = movesLuma(srcTexel((q - vec2f(d, 0.0)) * k).rgb);
    let r = movesLuma(srcTexel((q + vec2f(d, 0.0)) * k).rgb);
    let t = movesLuma(srcTexel((q - vec2f(0.0, d)) * k).rgb);
    let b = movesLuma(srcTexel((q + vec2f(0.0, d)) * k).rgb);
    edge = clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(srcTexel(q * k).rgb, edge);
}

@group(0) @binding(5) var<storage, read> boxTable: array<f32>;

// The detail of box `box` (counted in boxes of its level from the frame's
// corner) from the table, else worked out in place.
fn boxDetail(level: u32, box: vec2f, minP: vec2f, size: vec2f) -> f32 {
  let boxes = treeTable.xy * f32(1u << level);
  if (f32(level) < treeTable.z && all(box >= vec2f(0.0)) && all(box < boxes)) {
    let row = u32(treeTable.y) * ((1u << level) - 1u) + u32(box.y);
    return boxTable[row * u32(treeTable.w) + u32(box.x)];
  }
  return blockDetail(minP, size);
}

@fragment
fn fs_quadtreeZoom(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let frag = fragPos.xy;
  let res = params.common1.xy;
  let outSize = max(res, vec2f(1.0));
  let F = srcSize();
  let k = F / outSize;
  let same = sameSize();
  let limits = boxLimits();
  let minBox = limits.y;

  var p = frag;
  if (movesShift(moves)) {
    let c = sqrt(params.tree2.w * params.tree3.x);
    for (var i = 0; i < 2; i = i + 1) {
      let o = floor(p / c) * c;
      p = frag - movesOffset(moves, featuresAt(o), o / outSize, c, res);
    }
  }

  // The leaf holding pc, in source pixels.
  let pc = p * k;
  var size = coarseBox(limits.x);
  var box = floor(residualDivide2(pc, size));
  var minP = box * size;
  var level = 0u;
  for (var depth = 1.0; depth < params.tree0.x; depth = depth + 1.0) {
    if (size.x <= minBox || size.y <= minBox || boxDetail(level, box, minP, size) <= params.tree0.z) {
      break;
    }
    size = size * 0.5;
    let far = pc >= minP + size;
    minP = minP + select(vec2f(0.0), size, far);
    box = box * 2.0 + select(vec2f(0.0), vec2f(1.0), far);
    level = level + 1u;
  }
  let centre = minP + size * 0.5;
  let rasterCentre = centre / k;

  var z = max(1.0, params.tree0.w);
  let drift = params.tree3.y;
  let phase = params.tree3.z;
  let cycles = params.tree3.w;
  if (drift > 0.001) {
    let u = select(1.0, params.hdr.y, same);
    let seed = fract(sin(minP.x / u * 12.9898 + minP.y / u * 78.233 + 41.0 * 37.719) * 43758.5453);
    z = max(1.0, z * (1.0 + 0.06 * drift * sin(QT_TAU * (phase * cycles + seed))));
  }
  if (movesActive(moves)) {
    z = max(1.0, z * movesSizeFactor(moves, featuresAt(rasterCentre), 0.625, rasterCentre / outSize) * 1.6);
  }

  var at = pc;
  if (z != 1.0) {
    let crop = size / z;
    let corner = clamp(centre - crop / 2.0, vec2f(0.0), F - crop);
    at = corner + ((pc - minP) / max(size, vec2f(1.0))) * crop;
  }
  let texel = pictureTexel(at);

  var coverage = 1.0;
  let transparent = params.common0.w > 0.5;
  if (transparent) {
    let last = vec2i(F) - 1;
    let ground = (textureLoad(src, vec2i(0, 0), 0).rgb + textureLoad(src, vec2i(last.x, 0), 0).rgb +
                  textureLoad(src, vec2i(0, last.y), 0).rgb + textureLoad(src, last, 0).rgb) / 4.0;
    var sum = 0.0;
    for (var i = 0; i < 16; i = i + 1) {
      let t = srcTexel(minP + (vec2f(f32(i % 4), f32(i / 4)) + 0.5) / 4.0 * size);
      sum = sum + select(smoothstep(0.045, 0.18, distance(t.rgb, ground) / 1.732), t.a, t.a < 0.999);
    }
    coverage = sum / 16.0;
    if (coverage <= 0.16) {
      return vec4f(0.0);
    }
  }

  let bc = params.tree1.x;
  let bb = params.tree1.y;
  let L = clamp((relativeLuminance(texel.rgb) - 0.5) * bc + 0.5 + bb, 0.0, 1.0);
  var rgb = vec3f(L);
  let theme = params.tree2.y;
  if (theme > 0.5 && theme < 1.5) {
    rgb = clamp((texel.rgb - 0.5) * bc + 0.5 + bb, vec3f(0.0), vec3f(1.0));
  } else if (theme > 1.5) {
    rgb = params.fg.rgb * L;
  }
  rgb = mix(rgb, texel.rgb, clamp(params.tree2.z, 0.0, 1.0));
  rgb = rgb * mix(1.0, max(params.hdr.x, 0.0), clamp(relativeLuminance(rgb), 0.0, 1.0));

  let width = params.tree2.x;
  if (width > 0.0) {
    var line = params.border.rgb;
    if (drift > 0.001) {
      let leafPos = centre.x / F.x * 0.8 + centre.y / F.y * 0.2;
      let band = fract(phase * cycles);
      let d = min(abs(leafPos - band), 1.0 - abs(leafPos - band));
      let lift = max(0.0, 1.0 - d / 0.18) * drift;
      line = mix(line, vec3f(1.0), min(1.0, lift * 0.6));
    }
    let lo = minP / k;
    let hi = (minP + size) / k;
    let e = min(min(p.x - lo.x, hi.x - p.x), min(p.y - lo.y, hi.y - p.y));
    let b = 1.0 - smoothstep(width, width + 1.0, e);
    rgb = mix(rgb, line, b * params.border.a);
  }

  if (transparent) {
    return vec4f(rgb, coverage);
  }
  let a = texel.a;
  let matte = clamp(a, 0.0, 1.0);
  var out = vec4f(mix(params.bg.rgb, rgb, a), max(params.bg.a * matte, matte));
  if (params.tree1.z > 0.5 && matte < 1.0) {
    let here = pictureTexel(frag * k);
    let A = matte + here.a * (1.0 - matte);
    if (A > 0.0) {
      let sheet = mix(params.bg.rgb, vec3f(relativeLuminance(here.rgb)), clamp(params.tree1.w, 0.0, 1.0));
      out = vec4f((rgb * matte + sheet * here.a * (1.0 - matte)) / A, A);
    }
  }
  return out;
}
