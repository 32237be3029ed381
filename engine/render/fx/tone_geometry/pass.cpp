#include "render/fx/tone_geometry/pass.h"
#include "render/node/frame.h"

#include <string>

#include "render/node/program.h"
#include "tone_geometry_shaders.h"

namespace qv::fx::tone_geometry {

namespace {

Effect make_program(Gpu& gpu, std::string_view path, std::string_view label, std::string_view entry) {
  const ShaderSource& source = compiled_in(shaders::tone_geometry::find(path), "toneGeometry", path);
  return entry_program(gpu, source, std::string(label), std::string(entry), WGPUTextureFormat_RGBA16Float);
}

}  // namespace

Programs::Programs(Gpu& gpu)
    : canvas_(make_program(gpu, canvas_path, "qvstudio.fx.toneGeometry", "fs_tone_geometry")),
      scale1_(make_program(gpu, scale1_path, "qvstudio.fx.toneGeometry.1", "fs_tone_geometry")) {}

Effect& Programs::pick(Gpu& gpu, bool same_size, bool fine) {
  if (!fine) return same_size ? scale1_ : canvas_;
  return built_once(same_size ? scale1_fine_ : canvas_fine_, [&] {
    return make_program(gpu, same_size ? scale1_path : canvas_path,
                        same_size ? "qvstudio.fx.toneGeometry.1.fine" : "qvstudio.fx.toneGeometry.fine",
                        "fs_tone_geometry_fine");
  });
}

bool single_sample(double pixel_scale) {
  return pixel_scale >= 1.0000008940696716 || static_cast<float>(pixel_scale) == 1.0f;
}

template <class Block>
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Block& params,
                  const blocks::MovesParams& moves, const blocks::FieldParams& field) {
  return draw_full_frame(program, frame, source, output,
                         uniform("params", params), uniform("field", field), uniform("moves", moves));
}

template Result<void> draw(Effect&, Frame&, const Target&, const Target&, const blocks::ToneGeometryParams&,
                           const blocks::MovesParams&, const blocks::FieldParams&);
template Result<void> draw(Effect&, Frame&, const Target&, const Target&,
                           const blocks::ToneGeometryParamsToneGeometryScale1&, const blocks::MovesParams&,
                           const blocks::FieldParams&);

}  // namespace qv::fx::tone_geometry
