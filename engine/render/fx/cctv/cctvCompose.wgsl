// CCTV compose: the monitor's picture in display values, as a 2D canvas
// would hold it: the source, each call-out box filled with its source
// rectangle enlarged, and the HUD picture on top.
//! import "shared/wgsl/zelk/color.wgsl"

struct CctvCompose {
  size: vec4f,                  // width, height, call-out count, 0
  callouts: array<vec4f, 32>,   // per call-out: the box, then the source drawn into it (pixels)
}

@group(0) @binding(0) var<uniform> compose: CctvCompose;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var hud_tex: texture_2d<f32>;

fn composeEncoded(i: vec2i) -> vec3f {
  let dims = vec2i(textureDimensions(src));
  let c = textureLoad(src, clamp(i, vec2i(0), dims - 1), 0).rgb;
  return linearToSrgb3(clamp(c, vec3f(0.0), vec3f(1.0)));
}

// Bilinear between encoded texels, centres at i + 0.5.
fn composeCrop(at: vec2f) -> vec3f {
  let t = at - 0.5;
  let i = vec2i(floor(t));
  let f = t - floor(t);
  let top = mix(composeEncoded(i), composeEncoded(i + vec2i(1, 0)), f.x);
  let bottom = mix(composeEncoded(i + vec2i(0, 1)), composeEncoded(i + vec2i(1, 1)), f.x);
  return mix(top, bottom, f.y);
}

@fragment
fn fs_compose(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let pos = frag.xy;
  let cell = floor(pos);
  var colour = composeEncoded(vec2i(cell));
  let count = u32(compose.size.z);
  for (var i = 0u; i < 16u; i++) {
    if (i >= count) { break; }
    let box = compose.callouts[2u * i];
    let drawn = compose.callouts[2u * i + 1u];
    if (box.z <= 0.0 || box.w <= 0.0) { continue; }
    let lo = max(cell, box.xy);
    let hi = min(cell + 1.0, box.xy + box.zw);
    let overlap = max(hi - lo, vec2f(0.0));
    let cover = overlap.x * overlap.y;
    if (cover <= 0.0) { continue; }
    let at = drawn.xy + (pos - box.xy) * drawn.zw / box.zw;
    var crop = vec3f(0.0);
    if (at.x >= 0.0 && at.x <= compose.size.x && at.y >= 0.0 && at.y <= compose.size.y) {
      crop = composeCrop(at);
    }
    colour = mix(colour, crop, cover);
  }
  let hdims = vec2i(textureDimensions(hud_tex));
  let hud = textureLoad(hud_tex, clamp(vec2i(cell), vec2i(0), hdims - 1), 0);
  colour = mix(colour, hud.rgb, clamp(hud.a, 0.0, 1.0));
  return vec4f(colour, 1.0);
}
