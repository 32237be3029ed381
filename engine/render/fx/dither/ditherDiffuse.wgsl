// Dither error diffusion (Floyd-Steinberg and Atkinson) as a wavefront over
// the cell grid. `cs_tones` writes every cell's tone (-1 without picture);
// `cs_wavefront`, one workgroup of 256 lanes, settles cell (x, y) at step
// x + 2y, after every cell it pulls error from, with a storage barrier
// between steps. Lane l owns the rows l, l + 256, ...
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "fx/dither/ditherShared.wgsl"

@group(0) @binding(0) var<uniform> params: DitherParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> dm: DitherMotionParams;
@group(0) @binding(3) var<storage, read_write> tones: array<f32>;
@group(0) @binding(4) var<storage, read_write> errors: array<f32>;
@group(0) @binding(5) var<uniform> ext: DitherExt;
@group(0) @binding(6) var cellTex: texture_2d<f32>;

@compute @workgroup_size(8, 8)
fn cs_tones(@builtin(global_invocation_id) id: vec3u) {
  let cols = u32(params.diffusion.y);
  let rows = u32(params.diffusion.z);
  if (id.x >= cols || id.y >= rows) {
    return;
  }
  let cell = vec2f(f32(id.x), f32(id.y));
  var color: vec4f;
  if (ext.mode.x > 0.5) {
    color = textureLoad(cellTex, vec2i(id.xy), 0);
  } else {
    let last = vec2i(textureDimensions(src)) - 1;
    color = textureLoad(src, clamp(vec2i(round(ditherCellCentre(params, cell))), vec2i(0), last), 0);
  }
  var tone = -1.0;
  if (color.a > 0.001) {
    tone = toneValue(params, ditherLum(color.rgb), params.look.y > 0.5);
  }
  tones[id.y * cols + id.x] = tone;
}

@compute @workgroup_size(256)
fn cs_wavefront(@builtin(local_invocation_index) lane: u32) {
  let cols = i32(params.diffusion.y);
  let rows = i32(params.diffusion.z);
  let levels = params.cell.y;
  let intensity = max(0.0001, params.dither.x);
  let grain = ditherGrain(params, dm);
  let seed = ditherNoiseSeed(params, dm);
  let atkinson = round(params.dither.z) > 5.5;
  let last = (cols - 1) + 2 * (rows - 1);
  for (var step = 0; step <= last; step = step + 1) {
    for (var y = i32(lane); y < rows; y = y + 256) {
      let x = step - 2 * y;
      if (x < 0 || x >= cols) {
        continue;
      }
      let j = y * cols + x;
      let base = tones[j];
      if (base < 0.0) {
        errors[j] = 0.0;
        continue;
      }
      var acc = base;
      if (atkinson) {
        if (y >= 2) { acc = acc + errors[j - 2 * cols] * 0.125; }
        if (y >= 1) {
          if (x >= 1) { acc = acc + errors[j - cols - 1] * 0.125; }
          acc = acc + errors[j - cols] * 0.125;
          if (x + 1 < cols) { acc = acc + errors[j - cols + 1] * 0.125; }
        }
        if (x >= 2) { acc = acc + errors[j - 2] * 0.125; }
        if (x >= 1) { acc = acc + errors[j - 1] * 0.125; }
      } else {
        if (y >= 1) {
          if (x >= 1) { acc = acc + errors[j - cols - 1] * 0.0625; }
          acc = acc + errors[j - cols] * 0.3125;
          if (x + 1 < cols) { acc = acc + errors[j - cols + 1] * 0.1875; }
        }
        if (x >= 1) { acc = acc + errors[j - 1] * 0.4375; }
      }
      let cell = vec2f(f32(x), f32(y));
      let s = ditherSignalForCell(params, dm, vec2f(f32(x) * max(ext.mode.y, 1.0), f32(y)), params.cell.x);
      let value = clamp(acc + ditherMotionLevel(dm, s) + (ditherCellNoise(cell, seed) - 0.5) * grain, 0.0, 1.0);
      let biased = clamp(exact_div(value, intensity) - ditherMotionThreshold(dm, s), 0.0, 1.0);
      let tone = exact_div(round(biased * (levels - 1.0)), levels - 1.0);
      tones[j] = tone;
      errors[j] = value - tone;
    }
    storageBarrier();
  }
}
