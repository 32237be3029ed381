// Pixel dither forward pass: one instanced quad per block into the ink
// target, premultiplied, drawn once per sub-sample.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "fx/pixel_dither/pixelDitherParams.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(0) var<storage, read> cells: array<PixelCell>;
@group(0) @binding(1) var<uniform> params: PixelDitherParams;
@group(0) @binding(2) var glyph_tex: texture_2d<f32>;
@group(0) @binding(3) var glyph_sampler: sampler;
@group(0) @binding(4) var<uniform> offset: vec2f;  // the sub-sample offset, output pixels

@vertex
fn vs(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> CellVertex {
  let c = cells[instance];
  var out: CellVertex;
  out.cell = instance;
  if (c.style.w < 0.5) {
    out.position = vec4f(2.0, 2.0, 0.0, 1.0);
    return out;
  }
  let u = params.hdr.w;
  let lo = floor(c.geometry.xy - offset - u);
  let hi = ceil(c.geometry.xy + c.geometry.zw - offset + u);
  let p = mix(lo, hi, quadCorner(vertex));
  let q = p / max(params.resolution, vec2f(1.0)) * vec2f(2.0, -2.0) + vec2f(-1.0, 1.0);
  out.position = vec4f(q, 0.0, 1.0);
  return out;
}

// The density pattern of a block below the core zone at `local`.
fn pdPattern(local: vec2f, size: vec2f, zone: f32, e: f32) -> f32 {
  let t = params.thresholds;
  let u = params.hdr.w;
  let B = params.look.x;
  if (zone >= t.y) {
    let inside = all(local >= vec2f(u / 2.0)) && all(local < size - u / 2.0);
    return select(0.0, min(1.0, 0.58 + e), inside);
  }
  if (zone >= t.z) {
    let w = max(0.6 * u, 0.08 * B);
    var on = false;
    for (var i = 1u; i <= 3u; i = i + 1u) {
      let at = B * f32(i) / 4.0;
      on = on || abs(local.y - at) <= w / 2.0 || abs(local.x - at) <= w / 2.0;
    }
    return select(0.0, min(1.0, 0.45 + e), on);
  }
  if (zone >= t.w) {
    let z = min(1.0, 0.38 + e);
    let r = max(u, 0.07 * B);
    let centres = array<vec2f, 4>(vec2f(0.22, 0.22), vec2f(0.78, 0.22), vec2f(0.22, 0.78), vec2f(0.78, 0.78));
    var a = 0.0;
    for (var i = 0u; i < 4u; i = i + 1u) {
      let d = length(local - centres[i] * B);
      a = max(a, (1.0 - smoothstep(r - 0.75 * u, r + 0.75 * u, d)) * z);
    }
    let g = 0.5 + (clamp(local / B, vec2f(0.0), vec2f(1.0)) - 0.5) * params.hdr.z;
    if (all(g >= vec2f(0.0)) && all(g <= vec2f(1.0))) {
      let atlasLayout = glyphAtlasLayout(params.atlas.x, params.atlas.y, params.atlas.z);
      a = max(a, glyphCoverage(glyph_tex, glyph_sampler, atlasLayout, 0u, g) * z);
    }
    return a;
  }
  return 0.0;
}

@fragment
fn fs(in: CellVertex) -> @location(0) vec4f {
  let c = cells[in.cell];
  if (c.style.w < 0.5) { discard; }
  let u = params.hdr.w;
  let f = in.position.xy + offset;
  let p = (exact_div_floor(f, vec2f(u)) + 0.5) * u;
  if (any(p < c.clip.xy) || any(p >= c.clip.zw)) { discard; }
  let size = c.geometry.zw;
  var local = p - c.geometry.xy;
  if (any(local < vec2f(0.0)) || any(local >= size)) { discard; }
  let shrink = c.style.z;
  if (shrink < 0.999) {
    local = (local - size / 2.0) / max(0.05, shrink) + size / 2.0;
    if (any(local < vec2f(0.0)) || any(local > size)) { discard; }
  }
  var alpha = 1.0;
  if (c.style.x < params.thresholds.x) { alpha = pdPattern(local, size, c.style.x, c.style.y); }
  let a = clamp(alpha, 0.0, 1.0) * c.color.a;
  if (a <= 0.001) { discard; }
  return vec4f(c.color.rgb * a, a);
}
