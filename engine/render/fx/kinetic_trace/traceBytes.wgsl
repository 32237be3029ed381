// Byte texels: a channel read as round(v * 255) / 255, the quotient taken
// from a table of the correctly rounded values, which the node writes (a
// constant array read at a computed index costs a copy of it in every
// invocation). The indexes are whole and in range: no conversion.
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(90) var<storage, read> trace_bytes: array<f32, 256>;

fn byteOf(v: f32) -> f32 {
  return trace_bytes[wholeToU32(clamp(round(v * 255.0), 0.0, 255.0))];
}

fn byteTexel4(c: vec4f) -> vec4f {
  return vec4f(byteOf(c.x), byteOf(c.y), byteOf(c.z), byteOf(c.w));
}

// A value in 0..1 stored as a whole byte: floor(v * 255 + 0.5) / 255.
fn storedByte(v: f32) -> f32 {
  return trace_bytes[wholeToU32(floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5))];
}
