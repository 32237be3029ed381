// Stitch poster pieces the palette passes share: the parameter block, the
// cell grid as row-major indices and the subject test.

struct StitchParams {
  grid: vec4f,    // cols, rows, cell width, cell height (output px; source px for the reduce pass)
  size: vec4f,    // width, height, cluster count K, inside alpha floor
  look: vec4f,    // saturation, contrast, jitter, thread weight
  finish: vec4f,  // sheen, drift, sheen band phase, emissive gain
  ground: vec4f,  // fabric ground, linear; paper alpha
  extra: vec4f,   // extra stitch reach in cells, pixel scale, 0, 0
}

fn stitchCols() -> u32 {
  return u32(params.grid.x);
}

fn stitchCount() -> u32 {
  return u32(params.grid.x) * u32(params.grid.y);
}

fn stitchClusters() -> u32 {
  return u32(params.size.z);
}

fn stitchCellAt(i: u32) -> vec4f {
  let cols = stitchCols();
  return textureLoad(cell_tex, vec2i(i32(i % cols), i32(i / cols)), 0);
}

fn stitchIsSubject(cell: vec4f) -> bool {
  return cell.a > params.size.w;
}

// Index of the nearest of the first K centroids to c (sRGB), the lowest on ties.
fn stitchNearest(c: vec3f) -> u32 {
  var best = 0u;
  var dist = 3.4e38;
  for (var k = 0u; k < stitchClusters(); k = k + 1u) {
    let d = centroids[k].rgb - c;
    let e = dot(d, d);
    if (e < dist) {
      dist = e;
      best = k;
    }
  }
  return best;
}
