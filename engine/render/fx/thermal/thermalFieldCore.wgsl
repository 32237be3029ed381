// The drive field of the thermal effect, one texel per field texel: the
// levelled display tone of the source (optionally with relief), the motion
// energy against the previous frame's tone, weighted by coverage.

//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/half.wgsl"

struct ThermalDrive {
  levels: vec4f,  // low, high, gamma, relief
  motion: vec4f,  // light, motion, motionGain, motionFloor
  flags: vec4f,   // motionOn, relief stride in uv, 0
}

@group(0) @binding(0) var<uniform> drive: ThermalDrive;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var prev_tex: texture_2d<f32>;
@group(0) @binding(3) var thermal_sampler: sampler;

fn sourceAt(uv: vec2f) -> vec4f {
  return textureSampleLevel(src, thermal_sampler, uv, 0.0);
}

// A source channel clamped into 0..1, NaN read as 0: what clamp answers
// for NaN on our GPU, spelled out since clamp leaves NaN open. This keeps
// every texel the field passes hand on finite.
fn unitChannels(v: vec4f) -> vec4f {
  let nan = (bitcast<vec4u>(v) & vec4u(0x7fffffffu)) > vec4u(0x7f800000u);
  return select(clamp(v, vec4f(0.0), vec4f(1.0)), vec4f(0.0), nan);
}

fn lumaOf(s: vec4f) -> f32 {
  return dot(encodeDisplay(unitChannels(s).rgb), vec3f(0.299, 0.587, 0.114));
}

fn displayLuma(uv: vec2f) -> f32 {
  return lumaOf(sourceAt(uv));
}

// The texel from the luma and coverage read under it.
fn driveTexel(frag: vec2f, uv: vec2f, lumaIn: f32, coverage: f32) -> vec4f {
  var luma = lumaIn;
  let relief = drive.levels.w;
  if (relief > 0.0) {
    var sum = 0.0;
    for (var y = -2; y <= 2; y++) {
      for (var x = -2; x <= 2; x++) {
        sum += displayLuma(uv + vec2f(f32(x), f32(y)) * drive.flags.yz);
      }
    }
    luma = clamp(luma + (luma - sum / 25.0) * relief, 0.0, 1.0);
  }
  let low = drive.levels.x;
  var tone = clamp((luma - low) / max(drive.levels.y - low, 0.001), 0.0, 1.0);
  tone = pow(tone, max(drive.levels.z, 0.01));
  let previous = textureLoad(prev_tex, vec2i(floor(frag)), 0).z;
  let energy = clamp((abs(tone - previous) - drive.motion.w) * drive.motion.z, 0.0, 1.0) * drive.flags.x;
  let value = clamp(tone * drive.motion.x + energy * drive.motion.y, 0.0, 1.6);
  return roundHalf4(vec4f(value * coverage, coverage, tone, energy));
}
