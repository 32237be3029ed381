// Holo motes drawn: a quad (two triangles on four vertices) per mote, its
// row of the mote table (holoMoteTable.wgsl) made a soft horizontal dash
// added into the scene. One instance draws HOLO_QUADS_PER_INSTANCE motes
// from the shared quad index list.
//! import "fx/holo/holoShared.wgsl"
//! import "fx/holo/holoSample.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/planeConstant.wgsl"

@group(0) @binding(0) var<uniform> params: HoloParams;
@group(0) @binding(1) var mote_place: texture_storage_2d<rgba32float, read>;
@group(0) @binding(2) var mote_colour: texture_storage_2d<rgba32float, read>;

// A vertex carries its mote's index alone, flat: the fragment reads the
// mote's row of the table itself, so each triangle sets up one output.
struct MoteVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) mote: u32,
}

// A fragment's inputs.
struct MotePixel {
  position: vec4f,
  color: vec3f,
  curlScale: f32,
  raster: vec4f,  // centre in pixels, half size, dash length
}

// Motes one instance draws (the quad index list holds 6 indices of 4
// vertices for each).
const HOLO_QUADS_PER_INSTANCE = 20u;

@vertex
fn vs_mote(@builtin(vertex_index) index: u32, @builtin(instance_index) instance: u32) -> MoteVertex {
  let id = instance * HOLO_QUADS_PER_INSTANCE + index / 4u;
  let vi = index % 4u;
  var out: MoteVertex;
  // A mote that adds nothing is a point at the centre of the clip volume:
  // its triangles have no area and give its instance nothing to clip.
  out.position = vec4f(0.0, 0.0, 0.0, 1.0);
  out.mote = id;
  // The last instance reaches past the count (and the table).
  if (id >= holoMoteCount(params.pan.w)) { return out; }
  let at = moteTexel(id);
  let place = textureLoad(mote_place, at);
  if (place.w == 0.0) { return out; }  // adds nothing, as do the texels past the count
  let colour = moteColour(at);
  let W = params.output.x;
  let H = params.output.y;
  let centre = place.xy;
  let size = place.z;
  let dashLen = place.w;

  // Vertices 0 .. 3: (-1, -1), (1, -1), (-1, 1), (1, 1).
  let corner = vec2f(select(-1.0, 1.0, (vi & 1u) != 0u), select(-1.0, 1.0, vi >= 2u));
  var extent = vec2f(size * 2.0 / W, size * 2.0 / H);
  // corner.y 1 is the row above the centre (clip y up).
  extent.y = extent.y * holoDashReach(size * 0.5, dashLen, colour, corner.y > 0.0);
  out.position = vec4f(centre + corner * extent * 0.5, 0.0, 1.0);
  return out;
}

// Mote `id`'s texel of the table.
fn moteTexel(id: u32) -> vec2i {
  return vec2i(i32(id % HOLO_TABLE_WIDTH), i32(id / HOLO_TABLE_WIDTH));
}

// Its colour and curl.
fn moteColour(at: vec2i) -> vec4f {
  return textureLoad(mote_colour, at);
}

// The fragment's mote, its colour and curl as they were when interpolated.
// Only a mote below the count has fragments, so its texel is in the table.
fn motePixel(v: MoteVertex) -> MotePixel {
  let at = moteTexel(v.mote);
  let place = textureLoad(mote_place, at);
  // A zero's sign aside, which the scene's sums do not show.
  let colour = planeConstant4(moteColour(at));
  let W = params.output.x;
  let H = params.output.y;
  let raster = vec4f((place.x + 1.0) * W * 0.5, (1.0 - place.y) * H * 0.5, place.z * 0.5, place.w);
  return MotePixel(v.position, colour.rgb, colour.w, raster);
}

// Whether x is finite and below 2^20 in size.
fn holoModest(x: f32) -> bool {
  return (bitcast<u32>(x) & 0x7fffffffu) < 0x49800000u;
}

// Whether a mote's half size `d` (at least 2^-20), dash length and curl
// are finite and below 2^20 in size, and its colour small (holoSmall).
fn holoMoteModest(d: f32, dashLen: f32, curlScale: f32, c: vec3f) -> bool {
  return holoModest(dashLen) && holoModest(curlScale) && holoModest(d) && d >= 0x1p-20f && holoSmall(c.x) &&
         holoSmall(c.y) && holoSmall(c.z);
}

// How far a mote's quad reaches above (`up`) or below its centre, as a
// share of its half size: only the rows where its dash can have light. A
// fragment's point.y is its row's share times the dash length plus the curl
// times point.x squared (0 to 1 across the quad), so the curl bends the dash
// one way only. Past the reach |point.y| >= 1.0011 (1.1e-3 past the dash's
// edge, 1e-4 past holoOutside's 1.001), so the falloff is 0 and a fragment
// left out would have added a zero: a scene colour differs only in the sign
// of a zero, which no pixel of the composite shows.
// A margin of 0.05 pixels for the rounding of the divisions and the
// rasterizer; 1 (the whole square) where a test might not hold.
fn holoDashReach(d: f32, dashLen: f32, colour: vec4f, up: bool) -> f32 {
  let curlScale = colour.w;
  if (!(holoMoteModest(d, dashLen, curlScale, colour.rgb) && dashLen >= 1.0)) { return 1.0; }
  let bend = max(select(curlScale, -curlScale, up), 0.0);
  return min(1.0, (1.0 + bend) * 1.0011 / dashLen + 0.05 / d);
}

// Whether a fragment lies provably outside its dash (a point of length at
// least 1, a falloff of +0): its colour times that zero, the colour's own
// signed zero, is given without the divisions. With every operand finite and
// moderate, a quotient is within an ulp of the true one: |along| >= half the
// size makes |point.x| >= 1; else |point.x| <= 1, the curl moves point.y by
// at most |curl|, and a row distance that clears (1 + |curl|) by a margin of
// 1e-3 leaves |point.y| >= 1 (the margin must stay far above the few ulps the
// plain product and the divisions round by). Within both, each term of the
// point worked out with plain quotients is off by a few ulps of its size:
// with every term below 1.001 (1 + |curl|) the point lies within 2^-17
// (1 + |curl|) of the fragment's, and a length that clears 1.002 by
// 1e-4 (1 + |curl|) leaves the fragment's past 1.001; a larger term (a
// negative dash length passes the row test) puts both far past it.
fn holoOutside(along: f32, across: f32, r: vec4f, curl: f32, color: vec3f) -> bool {
  let d = r.z;
  if (!(holoModest(along) && holoModest(across) && holoMoteModest(d, r.w, curl, color))) { return false; }
  if (abs(along) >= d) { return true; }
  if (abs(across) * r.w >= (1.0 + abs(curl)) * d * 1.001) { return true; }
  let x = along / d;
  let y = across / d * r.w + curl * x * x;
  let reach = 1.002 + 1e-4 * (1.0 + abs(curl));
  return x * x + y * y >= reach * reach;
}

@fragment
fn fs_mote(v: MoteVertex) -> @location(0) vec4f {
  let in = motePixel(v);
  let r = in.raster;
  let along = in.position.x - r.x;
  let across = r.y - in.position.y;
  if (holoOutside(along, across, r, in.curlScale, in.color)) {
    return vec4f(bitcast<vec3f>(bitcast<vec3u>(in.color) & vec3u(0x80000000u)), 1.0);
  }
  var point = vec2f(holoDivide(along, r.z), holoDivide(across, r.z) * r.w);
  point.y = point.y + in.curlScale * point.x * point.x;
  let falloff = smoothstep(1.0, 0.35, length(point));
  return vec4f(in.color * falloff, 1.0);
}
