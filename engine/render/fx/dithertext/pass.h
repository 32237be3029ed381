// The dithered text effect's programs, built on first use except the main
// one, and the draws of one frame.
//
// "qvstudio.dithertext" (dithertext.wgsl, `fs_dithertext`) reads a source of
// the output's size; "qvstudio.dithertext.canvas" is the same module with
// DITHERTEXT_CANVAS on, for a source of the document's size;
// "qvstudio.dithertext.letters" (dithertextLetters.wgsl,
// `fs_dithertext_letters`) is the letters engine. Owned by the node; one
// thread at a time.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::dithertext {

inline constexpr std::string_view main_path = "fx/dithertext/dithertext.wgsl";
inline constexpr std::string_view letters_path = "fx/dithertext/dithertextLetters.wgsl";

// The main program's text with DITHERTEXT_CANVAS switched on; nothing when
// the switch is not in it.
std::optional<std::string> canvas_source(std::string_view wgsl);

class Programs {
 public:
  explicit Programs(Gpu& gpu);

  // The main program, or the canvas program when `canvas`.
  Result<Effect*> classic(Gpu& gpu, bool canvas);
  Effect& letters(Gpu& gpu);

 private:
  Effect main_;
  std::optional<Effect> canvas_;
  std::optional<Effect> letters_;
};

struct ClassicBlocks {
  blocks::DitherTextParams dither;
  blocks::FieldParams field;
  blocks::DitherMotionParams dm;
  blocks::MovesParams moves;
};

Result<void> draw_classic(Effect& program, Frame& frame, const Target& source, const Target& atlas,
                          WGPUSampler sampler, const Target& output, const ClassicBlocks& blocks);

struct LetterPictures {
  WGPUTextureView screen;
  WGPUTextureView info;
  WGPUTextureView noise;
  WGPUTextureView mask;
};

Result<void> draw_letters(Effect& program, Frame& frame, const Target& source, const Target& atlas,
                          WGPUSampler sampler, const LetterPictures& pictures, const Target& output,
                          const blocks::LettersParams& letters, const blocks::DitherMotionParams& dm);

}  // namespace qv::fx::dithertext
