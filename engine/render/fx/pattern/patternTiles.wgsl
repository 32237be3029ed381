// Pattern tiles: the 31 tile tests over tile coordinates.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

// Distance from p to the segment a-b.
fn patternSegment(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let ab = b - a;
  let h = clamp(dot(p - a, ab) / dot(ab, ab), 0.0, 1.0);
  return length(p - a - ab * h);
}

// A dot of radius r in every cell of an n x n grid over the tile.
fn patternDots(uv: vec2f, n: f32, r: f32) -> bool {
  return length(fract(uv * n) - 0.5) <= r;
}

fn patternStripes(x: f32, n: f32, k: f32) -> bool {
  return abs(fract(n * x) - 0.5) <= 0.5 / k;
}

fn patternDiagonal(x: f32) -> bool {
  let q = exact_div(x, 0.32);
  return abs(0.5 - fract(q + 0.5)) * 0.32 <= 0.06;
}

fn patternChecker(uv: vec2f, n: f32) -> bool {
  let c = floor(uv * n);
  return (i32(c.x) + i32(c.y)) % 2 == 0;
}

fn patternPlus(uv: vec2f) -> bool {
  let d = abs(fract(uv * 3.0) - 0.5);
  return (d.x <= 0.32 && d.y <= 0.125) || (d.x <= 0.125 && d.y <= 0.32);
}

fn patternChevrons(uv: vec2f) -> bool {
  let row = floor(uv.y * 4.0);
  let p = vec2f(uv.x, uv.y * 4.0 - row - 0.5);
  let d = min(patternSegment(p, vec2f(0.0, 0.06), vec2f(0.5, -0.10)),
              patternSegment(p, vec2f(0.5, -0.10), vec2f(1.0, 0.06)));
  return d <= 0.04;
}

fn patternZigzag(uv: vec2f) -> bool {
  let row = floor(uv.y * 3.0);
  let p = vec2f(uv.x, uv.y * 3.0 - row - 0.5);
  let d = min(min(patternSegment(p, vec2f(0.0, 0.0), vec2f(0.33, -0.1)),
                  patternSegment(p, vec2f(0.33, -0.1), vec2f(0.67, 0.1))),
              patternSegment(p, vec2f(0.67, 0.1), vec2f(1.0, 0.0)));
  return d <= 0.04;
}

fn patternStar(uv: vec2f) -> bool {
  let d = uv - 0.5;
  let r = length(d);
  if (r == 0.0) { return true; }
  let a = atan2(d.y, d.x) + 1.5707963267948966;
  let s = fract(10.0 * a / 6.283185307179586);
  return r <= mix(0.18, 0.40, 2.0 * min(s, 1.0 - s));
}

// Tile coordinates of output point p in a cell `cs` wide placed at
// `placed` and scaled by `scale` about its middle; outside 0..1 the cell
// does not reach p. Unscaled, the second quotient is the difference itself
// (which is never -0), rounded as it stands.
fn patternTileUvOf(p: vec2f, placed: vec2f, cs: f32, scale: f32) -> vec2f {
  let uv = vec2f(exact_div_moderate(p.x - placed.x, cs), exact_div_moderate(p.y - placed.y, cs));
  if (scale == 1.0) {
    return vec2f(opq(uv.x - 0.5), opq(uv.y - 0.5)) + 0.5;
  }
  return vec2f(exact_div_moderate(uv.x - 0.5, scale), exact_div_moderate(uv.y - 0.5, scale)) + 0.5;
}

// Whether tile `id` inks the tile coordinate uv (0..1, v downwards).
fn patternTile(id: u32, uv: vec2f) -> bool {
  let u = uv.x;
  let v = uv.y;
  let c = length(uv - 0.5);
  switch id {
    case 0u: { return false; }
    case 1u: { return true; }
    case 2u: {
      let q = abs(uv - 0.5);
      return length(q - 0.25) <= 0.07;
    }
    case 3u: { return patternPlus(uv); }
    case 4u: { return patternDots(uv, 3.0, 0.21); }
    case 5u: { return abs(abs(u - 0.5) + abs(v - 0.5) - 0.38) <= 0.035; }
    case 6u: { return abs(c - 0.36) <= 0.04; }
    case 7u: { return abs(c - 0.40) <= 0.03 || abs(c - 0.20) <= 0.03; }
    case 8u: { return patternStripes(v, 6.0, 2.6); }
    case 9u: { return patternStripes(u, 6.0, 2.6); }
    case 10u: { return patternChevrons(uv); }
    case 11u: { return patternZigzag(uv); }
    case 12u: { return patternStar(uv); }
    case 13u: { return patternStripes(v, 4.0, 2.2); }
    case 14u: { return patternStripes(u, 4.0, 2.2); }
    case 15u: { return patternDiagonal(v - u); }
    case 16u: { return patternDiagonal(u + v); }
    case 17u: { return patternDots(uv, 5.0, 0.275); }
    case 18u: { return u + v <= 1.0; }
    case 19u: { return v <= u; }
    case 20u: { return v >= u; }
    case 21u: { return u + v >= 1.0; }
    case 22u: { return abs(u - 0.5) + abs(v - 0.5) <= 0.42; }
    case 23u: { return patternChecker(uv, 4.0); }
    case 24u: { return v < 0.5; }
    case 25u: { return v >= 0.5; }
    case 26u: { return u < 0.5; }
    case 27u: { return u >= 0.5; }
    case 28u: { return patternChecker(uv, 2.0); }
    case 29u: { return patternStripes(v, 3.0, 1.8); }
    case 30u: { return c <= 0.42; }
    default: { return false; }
  }
}
