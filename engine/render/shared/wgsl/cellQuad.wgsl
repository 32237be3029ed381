// Instanced quads: one instance a cell, its quad drawn as two triangles of
// six vertices.

// The vertex's place in its quad, (0, 0) to (1, 1).
fn quadCorner(vertex: u32) -> vec2f {
  let corners = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0),
                                vec2f(1.0, 0.0), vec2f(1.0, 1.0));
  return corners[vertex % 6u];
}

// The clip position of pixel p of a target `size` pixels large, y down.
fn pixelClip(p: vec2f, size: vec2f) -> vec4f {
  return vec4f(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0);
}

// A quad vertex and the cell (instance) it draws.
struct CellVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) cell: u32,
}
