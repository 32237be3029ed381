// The blocks of the quiet tiles, one fragment per 4 x 4 block of the
// processing size: r 1 where the current frame and the three anchors hold
// the same bytes, g 1 where the memory is black. The frame and the anchors
// are read as storage textures: every block lies inside them.
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var current_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(1) var fine_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(2) var medium_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(3) var broad_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(4) var history_tex: texture_2d<f32>;

@fragment
fn fs_quiet_blocks(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let size = vec2i(textureDimensions(current_tex));
  let first = vec2i(wholeToU32x2(floor(pos.xy))) * 4;
  let end = min(first + 4, size);
  var same = true;
  var black = true;
  for (var y = first.y; y < end.y; y = y + 1) {
    for (var x = first.x; x < end.x; x = x + 1) {
      let at = vec2i(x, y);
      let c = textureLoad(current_tex, at);
      same = same && all(textureLoad(fine_tex, at) == c) && all(textureLoad(medium_tex, at) == c) &&
             all(textureLoad(broad_tex, at) == c);
      black = black && all(textureLoad(history_tex, at, 0).rgb == vec3f(0.0));
    }
  }
  return vec4f(select(0.0, 1.0, same), select(0.0, 1.0, black), 0.0, 1.0);
}
