// A node of one program drawn in one full-frame pass per frame, with no
// state between frames and every optional Node operation at its default.
// The effect gives its id and keys, its program (or the programs its draw
// picks one of per frame, `Program`), how a frame's blocks are packed and
// how they are drawn.
#pragma once

#include <string_view>
#include <utility>

#include "render/effect/effect.h"
#include "render/node/frame.h"
#include "render/uniform/blocks/shared.h"

namespace qv {

// 1 when a move of the frame reads the picture's edges, else 0.
inline float moves_need_edge(const FrameStart& start) { return start.moves.head.z > 0.5 ? 1.0f : 0.0f; }

// The blocks of a program that reads its own "params" beside the frame's
// sound moves ("moves") and field motion ("field").
template <class Params>
struct MovingBlocks {
  Params params;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// Writes the three blocks of `b` (a `MovingBlocks`; the first refusal is the
// answer and nothing is drawn) and draws one full-frame pass of `source` into
// `output`.
template <class Blocks>
Result<void> draw_moving(Effect& program, Frame& frame, const Target& source, const Target& output,
                         const Blocks& b) {
  return draw_full_frame(program, frame, source, output, uniform("params", b.params), uniform("moves", b.moves),
                         uniform("field", b.field));
}

// The blocks of a program that reads its own "params" beside the sound moves
// ("moves") only, over the layer picture.
template <class Params>
struct PictureBlocks {
  Params params;
  blocks::MovesParams moves;
};

// Writes both blocks of `b` (the first refusal is the answer and nothing is
// drawn) and draws one full-frame pass into `output` reading `source` as
// "src" and the layer picture `clock` hands (else `source`) as "picture".
template <class Params>
Result<void> draw_over_picture(Effect& program, Frame& frame, const Target& source, const StepClock& clock,
                               const Target& output, const PictureBlocks<Params>& b) {
  return draw_full_frame(program, frame, source, clock.picture ? *clock.picture : source, output,
                         uniform("params", b.params), uniform("moves", b.moves));
}

// A draw that does not read the step clock, in the form the node draws with:
// `without_clock<draw>`.
template <auto D>
struct WithoutClock;
template <class Program, class Blocks,
          Result<void> (*D)(Program&, Frame&, const Target&, const Target&, const Blocks&)>
struct WithoutClock<D> {
  static Result<void> draw(Program& program, Frame& frame, const Target& source, const StepClock&,
                           const Target& output, const Blocks& blocks) {
    return D(program, frame, source, output, blocks);
  }
};
template <auto D>
inline constexpr auto without_clock = &WithoutClock<D>::draw;

template <class Blocks, class Program = Effect>
class OneProgramNode final : public FramedNode {
 public:
  // The frame's blocks for a source and an output of these sizes; a test
  // packs its twin's blocks with the same function.
  using Pack = Blocks (*)(const params::Params& params, Size source, Size output, const StepClock& clock,
                          const FrameStart& start);
  // The draw reads the step clock (the layer picture it hands); one that
  // does not is given as `without_clock<draw>`.
  using Draw = Result<void> (*)(Program& program, Frame& frame, const Target& source, const StepClock& clock,
                                const Target& output, const Blocks& blocks);

  OneProgramNode(std::string_view id, params::KeyList keys, Program program, Pack pack, Draw draw)
      : FramedNode(id, keys), program_(std::move(program)), pack_(pack), draw_(draw) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const Blocks blocks = pack_(params, source.size, output.size, clock, start);
    return draw_(program_, frame, source, clock, output, blocks);
  }

 private:
  Program program_;
  Pack pack_;
  Draw draw_;
};

}  // namespace qv
