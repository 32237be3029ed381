// Brand generator box blur along one axis (0 rows, 1 columns): two boxes of
// the blur radius in one pass, as one tent away from the edges and as two
// clamped boxes near them. The column pass applies the field gain.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var field_tex: texture_2d<f32>;

fn valueAt(p: vec2i, along: i32, axis: i32) -> f32 {
  let size = vec2i(textureDimensions(field_tex));
  var q = p;
  if (axis == 0) { q.x = clamp(along, 0, size.x - 1); } else { q.y = clamp(along, 0, size.y - 1); }
  return textureLoad(field_tex, q, 0).r;
}

fn boxPass(fragPos: vec4f, axis: i32) -> vec4f {
  let p = vec2i(floor(fragPos.xy));
  let size = vec2i(textureDimensions(field_tex));
  let r = i32(max(floor(params.field.x), 0.0));
  let n = f32(2 * r + 1);
  let pos = select(p.y, p.x, axis == 0);
  let len = select(size.y, size.x, axis == 0);
  var sum = 0.0;
  if (pos - 2 * r >= 0 && pos + 2 * r <= len - 1) {
    for (var k = -2 * r; k <= 2 * r; k++) { sum += valueAt(p, pos + k, axis) * (n - f32(abs(k))); }
  } else {
    for (var j = -r; j <= r; j++) {
      let c = clamp(pos + j, 0, len - 1);
      for (var k = -r; k <= r; k++) { sum += valueAt(p, clamp(c + k, 0, len - 1), axis); }
    }
  }
  var value = sum / (n * n);
  if (axis == 1) {
    value *= params.field.y;
    if (params.track.x < 0.5) { value = min(value, 1.0); }
  }
  return vec4f(value, 0.0, 0.0, 1.0);
}
