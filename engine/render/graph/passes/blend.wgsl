// Blend modes shared by the mix and composite passes. The codes are a data
// contract with the documents' blend names and are never renumbered:
// 0 normal, 1 add, 2 screen, 3 multiply, 4 overlay, 5 darken, 6 lighten,
// 7 color-dodge, 8 color-burn, 9 hard-light, 10 soft-light, 11 difference,
// 12 exclusion. Codes 0 to 3 work on unbounded linear values; 4 to 12 clamp
// both colours to 0..1 and blend with the W3C separable functions.

fn hard_light(cb: vec3f, cs: vec3f) -> vec3f {
  let s2 = 2.0 * cs;
  let screened = cb + (s2 - 1.0) - cb * (s2 - 1.0);
  return select(screened, cb * s2, cs <= vec3f(0.5));
}

fn color_dodge(cb: vec3f, cs: vec3f) -> vec3f {
  var r = min(vec3f(1.0), cb / max(vec3f(0.000001), 1.0 - cs));
  r = select(r, vec3f(1.0), cs >= vec3f(1.0));
  return select(r, vec3f(0.0), cb <= vec3f(0.0));
}

fn color_burn(cb: vec3f, cs: vec3f) -> vec3f {
  var r = 1.0 - min(vec3f(1.0), (1.0 - cb) / max(vec3f(0.000001), cs));
  r = select(r, vec3f(0.0), cs <= vec3f(0.0));
  return select(r, vec3f(1.0), cb >= vec3f(1.0));
}

fn soft_light(cb: vec3f, cs: vec3f) -> vec3f {
  let d = select(sqrt(cb), ((16.0 * cb - 12.0) * cb + 4.0) * cb, cb <= vec3f(0.25));
  let s2 = 2.0 * cs;
  let darker = cb - (1.0 - s2) * cb * (1.0 - cb);
  let lighter = cb + (s2 - 1.0) * (d - cb);
  return select(lighter, darker, cs <= vec3f(0.5));
}

// The separable function of a display mode on colours in 0..1.
fn display_blend(mode: u32, cb: vec3f, cs: vec3f) -> vec3f {
  switch mode {
    case 4u: { return hard_light(cs, cb); }
    case 5u: { return min(cb, cs); }
    case 6u: { return max(cb, cs); }
    case 7u: { return color_dodge(cb, cs); }
    case 8u: { return color_burn(cb, cs); }
    case 9u: { return hard_light(cb, cs); }
    case 10u: { return soft_light(cb, cs); }
    case 11u: { return abs(cb - cs); }
    default: { return cb + cs - 2.0 * cb * cs; }
  }
}

// Base b and source s meet with coverage c.
fn blend(mode: u32, b: vec3f, s: vec3f, c: f32) -> vec3f {
  switch mode {
    case 1u: { return b + s * c; }
    case 2u: {
      let w = s * c;
      return b + w - b * clamp(w, vec3f(0.0), vec3f(1.0));
    }
    case 3u: { return mix(b, b * s, c); }
    case 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u: {
      let r = display_blend(mode, clamp(b, vec3f(0.0), vec3f(1.0)), clamp(s, vec3f(0.0), vec3f(1.0)));
      return mix(b, r, c);
    }
    default: { return mix(b, s, c); }
  }
}
