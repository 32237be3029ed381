// Forward-path placement: one instanced quad per mark, two triangles of six
// corners.

//! import "shared/wgsl/motionBlocks.wgsl"

fn markUnit(i: u32) -> vec2f {
  switch (i) {
    case 0u: { return vec2f(0.0, 0.0); }
    case 1u: { return vec2f(1.0, 0.0); }
    case 2u: { return vec2f(0.0, 1.0); }
    case 3u: { return vec2f(0.0, 1.0); }
    case 4u: { return vec2f(1.0, 0.0); }
    default: { return vec2f(1.0, 1.0); }
  }
}

// The corner `unit` of the mark's quad in output pixels, turned by the
// mark's rotation, scaled about its centre and squashed in y.
fn markCorner(mark: Mark, unit: vec2f, scale: f32) -> vec2f {
  let rotation = mark.misc.x;
  let squash = mark.misc.w;
  var v = unit;
  if (rotation != 0.0 || scale != 1.0 || squash != 1.0) {
    var c = (unit - 0.5) * scale;
    c.y = c.y * squash;
    let s = sin(rotation);
    let k = cos(rotation);
    v = vec2f(c.x * k - c.y * s, c.x * s + c.y * k) + 0.5;
  }
  return mark.pos + v * mark.size;
}

fn markClip(p: vec2f, resolution: vec2f) -> vec4f {
  return vec4f(p.x / max(resolution.x, 1.0) * 2.0 - 1.0, 1.0 - p.y / max(resolution.y, 1.0) * 2.0, 0.0, 1.0);
}

// A clip position outside the view, for marks that draw nothing.
fn markCulled() -> vec4f {
  return vec4f(2.0, 2.0, 0.0, 1.0);
}

// The mark's quad lies wholly left, right, above or below the output.
fn markOffscreen(mark: Mark, resolution: vec2f) -> bool {
  return mark.pos.x + mark.size.x < 0.0 || mark.pos.x > resolution.x || mark.pos.y + mark.size.y < 0.0 ||
    mark.pos.y > resolution.y;
}
