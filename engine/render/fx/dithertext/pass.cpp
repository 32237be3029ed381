#include "render/fx/dithertext/pass.h"

#include "dithertext_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::dithertext {

namespace {

constexpr CompiledBundles shader{shaders::dithertext::find, "dithertext"};

}  // namespace

std::optional<std::string> canvas_source(std::string_view wgsl) {
  constexpr std::string_view off = "DITHERTEXT_CANVAS: bool = false;";
  const size_t at = wgsl.find(off);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(wgsl);
  out.replace(at, off.size(), "DITHERTEXT_CANVAS: bool = true;");
  return out;
}

Programs::Programs(Gpu& gpu)
    : main_(Effect::create(gpu, shader(main_path).wgsl, shader(main_path).layout, "qvstudio.dithertext")) {}

Result<Effect*> Programs::classic(Gpu& gpu, bool canvas) {
  if (!canvas) return &main_;
  if (!canvas_) {
    auto text = canvas_source(shader(main_path).wgsl);
    if (!text) return make_error(ErrorKind::internal, "dithertext: DITHERTEXT_CANVAS is not in the shader any more");
    canvas_ = Effect::create(gpu, *text, shader(main_path).layout, "qvstudio.dithertext.canvas");
  }
  return &*canvas_;
}

Effect& Programs::letters(Gpu& gpu) {
  return built_once(letters_, [&] {
    return Effect::create(gpu, shader(letters_path).wgsl, shader(letters_path).layout, "qvstudio.dithertext.letters");
  });
}

Result<void> draw_classic(Effect& program, Frame& frame, const Target& source, const Target& atlas,
                          WGPUSampler sampler, const Target& output, const ClassicBlocks& b) {
  QV_TRY(program.write("dither", b.dither));
  QV_TRY(program.write("field", b.field));
  QV_TRY(program.write("dm", b.dm));
  QV_TRY(program.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}, {"atlas_tex", atlas.view.get()}};
  const Named<WGPUSampler> samplers[] = {{"src_sampler", sampler}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

Result<void> draw_letters(Effect& program, Frame& frame, const Target& source, const Target& atlas,
                          WGPUSampler sampler, const LetterPictures& pictures, const Target& output,
                          const blocks::LettersParams& letters, const blocks::DitherMotionParams& dm) {
  QV_TRY(program.write("letters", letters));
  QV_TRY(program.write("dm", dm));
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}, {"atlas_tex", atlas.view.get()},
                                             {"screen_tex", pictures.screen}, {"info_tex", pictures.info},
                                             {"noise_tex", pictures.noise},   {"mask_tex", pictures.mask}};
  const Named<WGPUSampler> samplers[] = {{"src_sampler", sampler}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

}  // namespace qv::fx::dithertext
