// Brand generator track copy: one fragment per vec4 of a track buffer.

@group(0) @binding(0) var<storage, read> from_track: array<vec4f>;
@group(0) @binding(1) var<storage, read_write> to_track: array<vec4f>;

@fragment
fn fs_copy(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let q = vec2u(floor(fragPos.xy));
  let k = q.y * 64u + q.x;
  if (k < 1601u) { to_track[k] = from_track[k]; }
  return vec4f(0.0);
}
