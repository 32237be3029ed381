// Host frame I/O: the read pass turns a host frame held in a storage buffer
// into a linear rgba16float working picture; the write pass turns a finished
// picture back into the host's layout.

struct IoParams {
  width: u32,
  height: u32,
  stride_u32: u32,
  base_u32: u32,
  transfer: u32,
  flip: u32,
  light: f32,
  format_flags: u32,
}

@group(0) @binding(0) var<uniform> io: IoParams;
@group(0) @binding(1) var<storage, read> src_buf: array<u32>;
@group(0) @binding(2) var src_tex: texture_2d<f32>;
@group(0) @binding(3) var<storage, read_write> dst_buf: array<u32>;

const HALF_MAX: f32 = 65504.0;

fn is_nan(v: f32) -> bool {
  return (bitcast<u32>(v) & 0x7fffffffu) > 0x7f800000u;
}

// clamp() is undefined for NaN on some drivers; NaN passes through.
fn clamp_keep_nan(v: f32, lo: f32, hi: f32) -> f32 {
  if (is_nan(v)) {
    return v;
  }
  return min(max(v, lo), hi);
}

fn channel_order() -> u32 {
  return io.format_flags & 3u;
}

fn half_floats() -> bool {
  return (io.format_flags & 4u) != 0u;
}

fn load_rgba(px: u32, row: u32) -> vec4f {
  var c: vec4f;
  if (half_floats()) {
    let o = io.base_u32 + row * io.stride_u32 + px * 2u;
    let a = unpack2x16float(src_buf[o]);
    let b = unpack2x16float(src_buf[o + 1u]);
    c = vec4f(a.x, a.y, b.x, b.y);
  } else {
    let o = io.base_u32 + row * io.stride_u32 + px * 4u;
    c = vec4f(bitcast<f32>(src_buf[o]), bitcast<f32>(src_buf[o + 1u]), bitcast<f32>(src_buf[o + 2u]),
              bitcast<f32>(src_buf[o + 3u]));
  }
  let order = channel_order();
  if (order == 1u) {
    return vec4f(c.z, c.y, c.x, c.w);
  }
  if (order == 2u) {
    return vec4f(c.y, c.z, c.w, c.x);
  }
  return c;
}

fn srgb_to_linear(c: f32) -> f32 {
  if (c <= 0.04045) {
    return c / 12.92;
  }
  return pow((c + 0.055) / 1.055, 2.4);
}

fn srgb_decode_out(v: f32) -> f32 {
  let base = max(v + 0.055, 0.0) / 1.055;
  if (v <= 0.04045) {
    return v / 12.92;
  }
  return pow(base, 2.4);
}

// Nearest half-precision value, ties to even, in f32 arithmetic.
fn round_half(v: f32) -> f32 {
  let bits = bitcast<u32>(v);
  let sign = bits & 0x80000000u;
  let m = bits & 0x7fffffffu;
  if (m > 0x7f800000u) {
    return v;
  }
  if (m >= 0x477ff000u) {
    return bitcast<f32>(sign | 0x7f800000u);
  }
  if (m < 0x38800000u) {
    let units = abs(v) * 16777216.0;
    let whole = floor(units);
    let fraction = units - whole;
    var r = whole;
    let odd = (u32(whole) & 1u) == 1u;
    if (fraction > 0.5 || (fraction == 0.5 && odd)) {
      r = whole + 1.0;
    }
    return bitcast<f32>(sign | bitcast<u32>(r / 16777216.0));
  }
  return bitcast<f32>(sign | ((m + 0xfffu + ((m >> 13u) & 1u)) & 0xffffe000u));
}

@vertex
fn vs_read(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  var corners = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return vec4f(corners[i], 0.0, 1.0);
}

@fragment
fn fs_read(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let px = min(u32(position.x), io.width - 1u);
  let py = min(u32(position.y), io.height - 1u);
  var row = py;
  if (io.flip != 0u) {
    row = io.height - 1u - py;
  }
  let c = load_rgba(px, row);
  let gain = max(io.light, 0.0);
  var rgb: vec3f;
  var a: f32;
  if (io.transfer == 2u) {
    let g = c.xyz * gain;
    rgb = vec3f(clamp_keep_nan(g.x, -HALF_MAX, HALF_MAX), clamp_keep_nan(g.y, -HALF_MAX, HALF_MAX),
                clamp_keep_nan(g.z, -HALF_MAX, HALF_MAX));
    a = clamp_keep_nan(c.w, -HALF_MAX, HALF_MAX);
  } else if (io.transfer == 1u) {
    rgb = vec3f(clamp_keep_nan(c.x, 0.0, 1.0), clamp_keep_nan(c.y, 0.0, 1.0), clamp_keep_nan(c.z, 0.0, 1.0)) * gain;
    a = clamp_keep_nan(c.w, 0.0, 1.0);
  } else {
    rgb = vec3f(srgb_to_linear(clamp_keep_nan(c.x, 0.0, 1.0)), srgb_to_linear(clamp_keep_nan(c.y, 0.0, 1.0)),
                srgb_to_linear(clamp_keep_nan(c.z, 0.0, 1.0))) * gain;
    a = clamp_keep_nan(c.w, 0.0, 1.0);
  }
  return vec4f(round_half(rgb.x), round_half(rgb.y), round_half(rgb.z), round_half(a));
}

fn store_rgba(x: u32, y: u32, rgba: vec4f) {
  var c = rgba;
  let order = channel_order();
  if (order == 1u) {
    c = vec4f(rgba.z, rgba.y, rgba.x, rgba.w);
  } else if (order == 2u) {
    c = vec4f(rgba.w, rgba.x, rgba.y, rgba.z);
  }
  if (half_floats()) {
    let h = vec4f(clamp_keep_nan(c.x, -HALF_MAX, HALF_MAX), clamp_keep_nan(c.y, -HALF_MAX, HALF_MAX),
                  clamp_keep_nan(c.z, -HALF_MAX, HALF_MAX), clamp_keep_nan(c.w, -HALF_MAX, HALF_MAX));
    let o = io.base_u32 + y * io.stride_u32 + x * 2u;
    dst_buf[o] = pack2x16float(h.xy);
    dst_buf[o + 1u] = pack2x16float(h.zw);
  } else {
    let o = io.base_u32 + y * io.stride_u32 + x * 4u;
    dst_buf[o] = bitcast<u32>(c.x);
    dst_buf[o + 1u] = bitcast<u32>(c.y);
    dst_buf[o + 2u] = bitcast<u32>(c.z);
    dst_buf[o + 3u] = bitcast<u32>(c.w);
  }
}

@compute @workgroup_size(16, 16, 1)
fn cs_write(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= io.width || id.y >= io.height) {
    return;
  }
  var row = id.y;
  if (io.flip != 0u) {
    row = io.height - 1u - id.y;
  }
  var c = textureLoad(src_tex, vec2i(i32(id.x), i32(row)), 0);
  if (io.transfer == 1u) {
    c = vec4f(srgb_decode_out(c.x), srgb_decode_out(c.y), srgb_decode_out(c.z), c.w);
  }
  store_rgba(id.x, id.y, c);
}
