#include "render/fx/capsule_cloud/capsule_cloud.h"

#include <array>
#include <string>

#include "render/fx/capsule_cloud/params.h"
#include "render/fx/capsule_cloud/pass.h"
#include "render/host/host.h"
#include "render/node/frame.h"
#include "render/shared/capsule_words/capsule_words.h"

namespace qv::fx::capsule_cloud {

namespace {

constexpr std::array<std::string_view, 3> kinds = {"capsuleCloud.words", "capsuleCloud.atlas",
                                                   "capsuleCloud.layoutSource"};

nlohmann::json value_or_null(const params::Get& params, std::string_view name) {
  const nlohmann::json* v = params.at({name, 0});
  return v ? *v : nlohmann::json();
}

class CapsuleCloud final : public Node {
 public:
  explicit CapsuleCloud(Gpu& gpu) : passes_(gpu) {}

  std::string_view id() const override { return effect_id; }
  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    // Borrowed pictures go back after every frame, good, failed or faulted.
    const DropBorrowedAtEnd drop{held_};
    return draw(gpu, frame, source, output, time_s, params, clock);
  }

  std::optional<bool> returns() const override { return returns_; }
  bool has_returns() const override { return true; }
  bool reads_context() const override { return true; }
  std::span<const std::string_view> host_kinds() const override { return kinds; }

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size, Size) const override {
    nlohmann::json words_params = nlohmann::json::object();
    for (std::string_view name :
         {"tagsText", "presetName", "wordOrder", "fontStyle", "capsuleHeight", "__pixelScale", "lookProfile"})
      words_params[std::string(name)] = value_or_null(params, name);
    nlohmann::json glyphs = nlohmann::json::array();
    for (std::string& g : ::qv::capsule_cloud::glyphs_of(::qv::capsule_cloud::words_of(params).words)) glyphs.push_back(std::move(g));
    return {
        {{"kind", kinds[0]}, {"params", std::move(words_params)}},
        {{"kind", kinds[1]}, {"glyphs", std::move(glyphs)}, {"fontStyle", value_or_null(params, "fontStyle")}},
        {{"kind", kinds[2]}},
    };
  }

  void use_host_picture(size_t slot, HostPicture picture) override { held_.put(slot, std::move(picture)); }

 private:
  Result<const HostPicture*> picture(size_t slot, std::string_view what) const {
    return held_picture(held_, slot, "capsuleCloud: " + std::string(what));
  }

  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                    const params::Params& params, const StepClock& clock) {
    auto start = start_frame(params, clock, effect_id, time_s);
    if (!start.ok()) return start.error();
    auto words = picture(0, "the word table");
    if (!words.ok()) return words.error();
    auto atlas = picture(1, "the label atlas");
    if (!atlas.ok()) return atlas.error();
    auto layout = picture(2, "the layout source");
    if (!layout.ok()) return layout.error();

    const HostPicture& w = **words;
    const HostPicture& a = **atlas;
    const HostPicture& l = **layout;
    const bool present = l.head.is_object() && l.head.contains("present") && l.head["present"].is_boolean() &&
                         l.head["present"].get<bool>();
    const Target words_target = w.target(), atlas_target = a.target(), layout_target = l.target();
    const Target& layout_source = present ? layout_target : source;

    Facts facts;
    facts.words = w.num("count", 1);
    facts.max_len = w.num("maxLen", 1);
    facts.min_width_em = w.num("minWidthEm", 0.6);
    facts.cols = a.num("cols", 1);
    facts.rows = a.num("rows", 1);
    facts.glyphs = a.num("count", 1);
    facts.layout_width = layout_source.size.width;

    FrameInput in;
    in.source = &source;
    in.layout = &layout_source;
    in.words = &words_target;
    in.atlas = &atlas_target;
    in.capsule = pack_capsule(params, output.size, start->loop, facts);
    in.field = start->field;
    in.moves = start->moves;
    in.moves_active = moves_active(start->moves);
    in.restore = restores_display(params, in.moves_active);
    QV_TRY(passes_.draw(gpu, frame, output, in));
    returns_ = in.restore;
    return {};
  }

  Passes passes_;
  Held held_;
  std::optional<bool> returns_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<CapsuleCloud>(gpu); }

}  // namespace qv::fx::capsule_cloud
