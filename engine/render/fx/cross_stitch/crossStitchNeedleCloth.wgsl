// Needlepoint cloth pass: the backing, the X stitches with their shadows,
// the chart symbols and the loose threads of every output point, drawn from
// the cell map and blended in premultiplied sRGB. The programs bind
// `params`, `src`, `moves` and `cells`.
//! import "fx/cross_stitch/crossStitchShared.wgsl"
//! import "shared/wgsl/seededNoise.wgsl"
//! import "shared/wgsl/color.wgsl"

fn csEncode(c: vec3f) -> vec3f {
  return encodeDisplay(max(c, vec3f(0.0)));
}

struct Cross {
  on: bool,
  slot: i32,
  rank: i32,
  dark: bool,
  colour: vec3f,
  box: vec2f,
  centre: vec2f,
  arm: f32,
  half: f32,
  size: f32,
  turn: f32,
  fade: f32,
  coverage: f32,
}

fn crossAt(cell: vec2f) -> Cross {
  var x: Cross;
  x.on = false;
  if (any(cell < vec2f(0.0)) || cell.x >= params.map.x || cell.y >= params.map.y) {
    return x;
  }
  let base = vec2i(i32(cell.x) * 3, i32(cell.y));
  let t0 = textureLoad(cells, base, 0);
  if (t0.w < -0.5) {
    return x;
  }
  let t1 = textureLoad(cells, base + vec2i(1, 0), 0);
  let t2 = textureLoad(cells, base + vec2i(2, 0), 0);
  let c = params.cell.x;
  let code = i32(round(t0.w));
  x.on = true;
  x.slot = code % 8;
  x.rank = (code / 8) % 8;
  x.dark = code >= 64;
  x.colour = t0.rgb;
  x.size = t2.x;
  x.turn = t2.y;
  x.fade = t2.z;
  x.coverage = t2.w;
  x.box = (cell + 0.5) * c + t1.xy;
  x.centre = x.box + t1.zw * x.size;
  x.arm = c * 0.42 * x.size;
  x.half = c * 0.11 * x.size;
  return x;
}

fn segmentDistance(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let ab = b - a;
  let t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
  return length(p - (a + ab * t));
}

fn crossDistance(x: Cross, q: vec2f) -> f32 {
  let r = q - x.centre;
  let cs = cos(x.turn);
  let sn = sin(x.turn);
  let d = vec2f(r.x * cs + r.y * sn, -r.x * sn + r.y * cs);
  let a = x.arm;
  let one = segmentDistance(d, vec2f(-a, -a), vec2f(a, a));
  let two = segmentDistance(d, vec2f(a, -a), vec2f(-a, a));
  return min(one, two) - x.half;
}

// The soft shadow of a stroke at signed distance d.
fn shadowOf(d: f32, blur: f32) -> f32 {
  return 1.0 / (1.0 + exp(clamp(1.702 * d / max(blur * 0.5, 0.05), -40.0, 40.0)));
}

// Premultiplied source-over of rgb at a onto the working colour.
fn over(colour: vec4f, rgb: vec3f, a: f32) -> vec4f {
  return vec4f(rgb * a + colour.rgb * (1.0 - a), a + colour.a * (1.0 - a));
}

fn boxDistance(p: vec2f, b: vec2f) -> f32 {
  let q = abs(p) - b;
  return length(max(q, vec2f(0.0))) + min(max(q.x, q.y), 0.0);
}

// Signed distance to the triangle a, b, c (negative inside).
fn triangleDistance(p: vec2f, a: vec2f, b: vec2f, c: vec2f) -> f32 {
  let e0 = b - a;
  let e1 = c - b;
  let e2 = a - c;
  let v0 = p - a;
  let v1 = p - b;
  let v2 = p - c;
  let pq0 = v0 - e0 * clamp(dot(v0, e0) / dot(e0, e0), 0.0, 1.0);
  let pq1 = v1 - e1 * clamp(dot(v1, e1) / dot(e1, e1), 0.0, 1.0);
  let pq2 = v2 - e2 * clamp(dot(v2, e2) / dot(e2, e2), 0.0, 1.0);
  let s = sign(e0.x * e2.y - e0.y * e2.x);
  let d = min(min(vec2f(dot(pq0, pq0), s * (v0.x * e0.y - v0.y * e0.x)),
                  vec2f(dot(pq1, pq1), s * (v1.x * e1.y - v1.y * e1.x))),
              vec2f(dot(pq2, pq2), s * (v2.x * e2.y - v2.y * e2.x)));
  return -sqrt(d.x) * sign(d.y);
}

fn symbolDistance(rank: i32, q: vec2f, em: f32) -> f32 {
  switch rank {
    case 0: {
      return min(boxDistance(q, vec2f(em * 0.27, em * 0.065)), boxDistance(q, vec2f(em * 0.065, em * 0.27)));
    }
    case 1: {
      return boxDistance(q, vec2f(em * 0.27));
    }
    case 2: {
      let h = em * 0.54;
      let b = em * 0.31;
      return triangleDistance(q, vec2f(0.0, -h / 2.0), vec2f(b, h / 2.0), vec2f(-b, h / 2.0));
    }
    default: {
      return length(q) - em * 0.29;
    }
  }
}

fn bezierPoint(p0: vec2f, p1: vec2f, p2: vec2f, p3: vec2f, t: f32) -> vec2f {
  let s = 1.0 - t;
  return p0 * (s * s * s) + p1 * (3.0 * s * s * t) + p2 * (3.0 * s * t * t) + p3 * (t * t * t);
}

fn crossLook(q: vec2f, pc: f32) -> vec4f {
  let c = params.cell.x;
  let u = params.hdr.y;
  let clear = params.tone.w > 0.5;
  let p = csShifted(q, pc);
  let home = floor(p / c);
  let local = p - home * c;

  let cover = csCover(q);
  var colour = vec4f(0.0);
  if (!clear) {
    var paper = csEncode(params.bg.rgb);
    if (csOnGrid(local)) {
      paper = mix(paper, csEncode(params.grid.rgb), clamp(params.stitch0.x, 0.0, 1.0));
    }
    colour = vec4f(paper * cover, cover);
  }

  let own = crossAt(home);
  if (own.on && max(abs(p.x - own.box.x), abs(p.y - own.box.y)) <= (c * 0.5 - u) * own.size) {
    colour = over(colour, csEncode(own.colour), 0.38 * own.fade * select(1.0, own.coverage, clear));
  }

  // The hits of the 3 x 3 neighbourhood, at most four, by slot.
  let blur = params.style.w * u;
  var slots = array<i32, 4>(99, 99, 99, 99);
  var shadows = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  var inks = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  var colours = array<vec3f, 4>(vec3f(0.0), vec3f(0.0), vec3f(0.0), vec3f(0.0));
  let m = csTwo() + 1u;
  for (var k = 0u; k < m * m; k = k + 1u) {
    let cell = home + vec2f(f32(k % m) - 1.0, f32(k / m) - 1.0);
    let centre = (cell + 0.5) * c;
    if (abs(centre.x - p.x) > params.threads.w || abs(centre.y - p.y) > params.threads.w) {
      continue;
    }
    let x = crossAt(cell);
    if (!x.on) {
      continue;
    }
    var shadow = 0.0;
    if (blur > 0.0) {
      shadow = shadowOf(crossDistance(x, p - vec2f(0.5, 1.5) * u), blur) * x.fade;
    }
    let ink = clamp(0.5 - crossDistance(x, p), 0.0, 1.0) * x.fade * select(1.0, x.coverage, clear);
    if (shadow <= 0.001 && ink <= 0.0) {
      continue;
    }
    var hit = x.slot;
    var hs = shadow;
    var hi = ink;
    var hc = x.colour;
    for (var j = 0u; j < 4u; j = j + 1u) {
      if (slots[j] == hit) {
        shadows[j] = max(shadows[j], hs);
        if (hi > inks[j]) {
          inks[j] = hi;
          colours[j] = hc;
        }
        break;
      }
      if (hit < slots[j]) {
        let ts = slots[j];
        let tsh = shadows[j];
        let ti = inks[j];
        let tc = colours[j];
        slots[j] = hit;
        shadows[j] = hs;
        inks[j] = hi;
        colours[j] = hc;
        hit = ts;
        hs = tsh;
        hi = ti;
        hc = tc;
      }
    }
  }
  for (var j = 0u; j < 4u; j = j + 1u) {
    if (slots[j] == 99) {
      break;
    }
    if (shadows[j] > 0.001) {
      colour = over(colour, vec3f(0.0), 0.4 * shadows[j]);
    }
    colour = over(colour, csEncode(colours[j]), inks[j]);
  }

  if (params.style.y > 0.5 && own.on && own.rank < 4) {
    let em = max(7.0 * u, floor(c * 0.44));
    let ink = clamp(0.5 - symbolDistance(own.rank, p - own.box, em), 0.0, 1.0) * own.fade;
    if (own.dark) {
      colour = over(colour, vec3f(0.0), 0.55 * ink);
    } else {
      colour = over(colour, vec3f(1.0), 0.7 * ink);
    }
  }

  if (params.style.z > 0.0) {
    let t = params.threads.y;
    let width = c * 0.07;
    let threadBlur = blur * 1.5;
    let pad = width + threadBlur * 2.0 + 3.0 * u;
    let tile = floor(home / t);
    let span = 2 * i32(csTwo()) + 1;
    let o = params.hdr.z;
    let chords = csTwo() * 8u;
    for (var k = 0; k < span * span; k = k + 1) {
      let T = tile + vec2f(f32(k % span - span / 2), f32(k / span - span / 2));
      let lo = T * t * c;
      let hi = lo + t * c;
      let gap = max(max(lo - p, p - hi), vec2f(0.0));
      if (length(gap) > c * 5.1 + pad) {
        continue;
      }
      for (var s = 0u; s < u32(params.threads.z); s = s + 1u) {
        let sigma = 71.0 + 13.0 * f32(s) + o;
        if (seededNoiseXY(T.x, T.y, sigma) >= params.threads.x) {
          continue;
        }
        let owner = T * t + floor(vec2f(seededNoiseXY(T.x, T.y, sigma + 1.0), seededNoiseXY(T.x, T.y, sigma + 2.0)) * t);
        let x = crossAt(owner);
        if (!x.on) {
          continue;
        }
        let len = c * (seededNoiseXY(T.x, T.y, sigma + 3.0) * 2.2 + 1.2);
        let a = seededNoiseXY(T.x, T.y, sigma + 4.0) * 6.28318530718;
        let m0 = (owner + 0.5) * c;
        if (length(p - m0) > 1.5 * len + pad) {
          continue;
        }
        let m1 = m0 + vec2f(cos(a), sin(a)) * 0.6 * len;
        let m2 = m0 + vec2f(cos(a + 1.2), sin(a + 1.2)) * 1.2 * len;
        let m3 = m0 + vec2f(cos(a + 0.6), sin(a + 0.6)) * 1.5 * len;
        let sp = p - vec2f(1.0, 2.5) * u;
        var dist = 1e30;
        var shadowDist = 1e30;
        var prev = m0;
        for (var i = 1u; i <= chords; i = i + 1u) {
          let next = bezierPoint(m0, m1, m2, m3, f32(i) / f32(chords));
          dist = min(dist, segmentDistance(p, prev, next));
          shadowDist = min(shadowDist, segmentDistance(sp, prev, next));
          prev = next;
        }
        if (threadBlur > 0.0) {
          colour = over(colour, vec3f(0.0), 0.45 * shadowOf(shadowDist - width, threadBlur));
        }
        colour = over(colour, csEncode(x.colour), clamp(0.5 - (dist - width), 0.0, 1.0));
      }
    }
  }

  return vec4f(decodeDisplay(colour.rgb / max(colour.a, 1e-6)), colour.a);
}

// The cloth at fragment position `frag`: one look, or the footprint mean
// below a pixel scale of 1.
fn needleCloth(frag: vec2f, pc: f32) -> vec4f {
  if (params.hdr.y >= 1.0) {
    return crossLook(frag, pc);
  }
  let n = csFootprint();
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    sum = sum + crossLook(frag + csFootprintOffset(i, n), pc);
  }
  return sum / f32(n * n);
}
