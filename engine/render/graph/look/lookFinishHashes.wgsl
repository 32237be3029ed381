// The finish's cell hashes of every pixel: paper's two (r, g) and the
// grain's (b; a target without b holds paper's alone); without paper the
// grain's alone, in r. They depend on the pixel, the pixel scale and the
// grain size alone, so the finish reads them from this picture, drawn again
// only when those change.
//! import "graph/look/lookColor.wgsl"
//! import "graph/look/lookFinishUniforms.wgsl"

@group(0) @binding(0) var<uniform> finish: LookFinish;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let paper = finish.paper > 0.0;
  let hashes = look_tail_hashes(position.xy, finish.pixelScale, finish.noiseSize, select(2u, 0u, paper), 3u);
  if (!paper) { return vec4f(hashes.z, 0.0, 0.0, 1.0); }
  return vec4f(hashes, 1.0);
}
