// Dither forward pass: one instanced quad per moving cell, its dot's
// premultiplied colour blended over the ink target.
//! import "fx/dither/ditherCell.wgsl"

@group(0) @binding(0) var<storage, read> cells: array<DitherCell>;
@group(0) @binding(1) var<uniform> resolution: vec2f;

struct DitherVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) cell: u32,
}

@vertex
fn vs(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> DitherVertex {
  let c = cells[instance];
  let corners = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0),
                                vec2f(1.0, 0.0), vec2f(1.0, 1.0));
  let lo = floor(c.geometry.xy - c.geometry.zw);
  let hi = ceil(c.geometry.xy + c.geometry.zw);
  let pixel = lo + (hi - lo) * corners[vertex % 6u];
  var out: DitherVertex;
  out.position = vec4f(pixel / resolution * vec2f(2.0, -2.0) + vec2f(-1.0, 1.0), 0.0, 1.0);
  out.cell = instance;
  return out;
}

@fragment
fn fs(in: DitherVertex) -> @location(0) vec4f {
  let c = cells[in.cell];
  let p = in.position.xy;
  if (p.x < c.clip.x || p.y < c.clip.y || p.x >= c.clip.z || p.y >= c.clip.w) {
    discard;
  }
  if (c.color.a <= 0.001) {
    discard;
  }
  let d = p - c.geometry.xy;
  if (!(all(d > -c.geometry.zw) && all(d <= c.geometry.zw))) {
    discard;
  }
  return vec4f(c.color.rgb * c.color.a, c.color.a);
}
