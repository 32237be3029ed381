/*
 * Wraps a `MatrixMarks` built from the glyph spec as a node, passing drawing, atlas requests and
 * the glow input straight on to it, so the node keeps no state of its own beside that member.
 */
#include "render/fx/glyph_matrix/glyph_matrix.h"

#include "render/fx/glyph_matrix/matrix_marks.h"
#include "render/fx/glyph_matrix/params.h"

namespace qv::fx::glyph_matrix {

namespace {

class GlyphMatrix final : public Node {
 public:
  explicit GlyphMatrix(Gpu& gpu) : marks_(gpu, glyph_matrix_spec()) {}

  std::string_view id() const override { return "glyphMatrix"; }
  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    return marks_.apply_marks(gpu, frame, source, output, time_s, 0, params, clock, false);
  }

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return marks_.atlas_request(parameters);
  }
  // The atlas is moved in, so the caller's object is spent afterwards; `atlas_request` gives the
  // JSON describing the atlas wanted for a set of parameters.
  void use_glyph_atlas(GlyphAtlas&& atlas) override { marks_.use_glyph_atlas(std::move(atlas)); }
  std::optional<Target> look_glow_input() const override { return marks_.look_glow_input(); }

 private:
  MatrixMarks marks_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<GlyphMatrix>(gpu); }

}  // namespace qv::fx::glyph_matrix
