// Near and far fields: a triangle filter along one axis. With sigma above 0
// every channel uses it; else (the far fields at half size) each channel's
// width follows its light's reach, two grid texels a step.
//! import "fx/light_play/lightCommon.wgsl"

struct Blur {
  axis: vec2f,
  sigma: f32,
  block: f32,
}

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var<uniform> blur: Blur;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var<storage, read> rig: Rig;

fn reachOf(sigma: f32) -> f32 {
  return max(1.0, round((sqrt(6.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
}

@fragment
fn fs_blur(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let size = vec2i(textureDimensions(src, 0));
  let at = vec2i(floor(frag.xy));
  let axis = vec2i(blur.axis);
  var reach = vec4f(reachOf(blur.sigma));
  var step = 1.0;
  if (blur.sigma <= 0.0) {
    step = 2.0;
    for (var c = 0; c < 4; c++) {
      let s = i32(blur.block) * 4 + c;
      var r = 1.0;
      if (s < 6) { r = rig.slots[s].reach; }
      reach[c] = reachOf(0.17 * params.grid.z * r);
    }
  }
  let most = max(max(reach.x, reach.y), max(reach.z, reach.w));
  let radius = i32(ceil(2.0 * most / step));
  var sum = vec4f(0.0);
  var weight = vec4f(0.0);
  for (var i = -radius; i <= radius; i++) {
    let w = max(vec4f(0.0), 2.0 * reach + 1.0 - f32(abs(i)) * step);
    sum += w * textureLoad(src, clamp(at + axis * i, vec2i(0), size - vec2i(1)), 0);
    weight += w;
  }
  return sum / weight;
}
