// The prism look: each pixel's nearest dot of the hex mesh, shaped round,
// hexagonal or square, over its underlay, with its glint's halo.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/prismCommon.wgsl"

@group(0) @binding(2) var dots_tex: texture_2d<f32>;
@group(0) @binding(3) var band_tex: texture_2d<f32>;

fn ppColumn(x: f32, row: i32, cw: f32) -> i32 {
  var odd = 0.0;
  if ((row & 1) == 1) { odd = 0.5; }
  return i32(floor(x / cw - odd));
}

@fragment
fn fs_prism(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let p = vec2f(uv.x, (1.0 - uv.y) * sh.frame.y / sh.frame.x);
  let cw = 1.0 / u.pattern.x;
  let fy = p.y / (0.866 * cw);
  var row = i32(floor(fy));
  var col = ppColumn(p.x, row, cw);
  var other = row - 1;
  if (fy - floor(fy) > 0.5) { other = row + 1; }
  let oc = ppColumn(p.x, other, cw);
  if (distance(p, pmCentre(oc, other)) < distance(p, pmCentre(col, row))) {
    row = other;
    col = oc;
  }
  let dims = vec2i(textureDimensions(dots_tex));
  let at = clamp(vec2i(col + 1, row + 1), vec2i(0), dims - 1);
  let dot = textureLoad(dots_tex, at, 0);
  let band = textureLoad(band_tex, at, 0);
  var q = (p - pmCentre(col, row)) / cw;
  q.x /= 1.0 + 3.0 * u.streak2.y * band.a;
  var d = 2.0 * length(q);
  if (u.amount.y > 1.5) {
    d = 2.0 * max(abs(q.x), abs(q.y));
  } else if (u.amount.y > 0.5) {
    d = 2.0 * max(0.866 * abs(q.x) + 0.5 * abs(q.y), abs(q.y));
  }
  let px = u.pattern.x / sh.frame.x * 0.7;
  let soft = max(u.pattern.w, 0.02);
  let radius = dot.a;
  let mask = 1.0 - smoothstep(radius * (1.0 - soft) - px, radius + px, d);
  let halo = band.rgb * 0.35 * (1.0 - smoothstep(0.0, 2.2, d));
  let rgb = dot.rgb * u.amount.z * (1.0 - mask) + dot.rgb * mask + halo;
  return vec4f(rgb, mask) * u.amount.x;
}
