/*
 * Draws up to five looks over the source picture, with their glow, as a chain of full-screen
 * passes. apply_typed hands over to draw, which takes the three host pictures, builds the shared
 * results in Scene, prepares each active look, draws them into one emit target, spreads that into
 * a glow and composites the result, with a moves pass after it when asked. Scene and Prepared
 * carry texture views between the steps without owning them, so the order of the steps matters.
 * Between frames the node keeps programs, targets and the history clocks of phosphor and dustfall,
 * which start_fresh resets.
 */
#include "render/fx/spark_field/spark_field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/fx/spark_field/ember.h"
#include "render/fx/spark_field/keys.h"
#include "render/fx/spark_field/params.h"
#include "render/fx/spark_field/pass.h"
#include "render/fx/spark_field/reader.h"
#include "render/host/host.h"
#include "render/js/js.h"
#include "render/node/frame.h"
#include "render/shared/moves_post/moves_post.h"

namespace qv::fx::spark_field {

namespace {

// The position here is the slot. picture_names, the requests in host_requests and the pictures
// array in draw use the same index, and prepare_scene reads slots 0 and 2 by number, so a change
// of order has to be made in all of them.
constexpr std::array<std::string_view, 3> kinds = {"sparkField.matte", "sparkField.copy", "sparkField.layerCut"};
constexpr std::string_view picture_names[] = {"the matte", "the finder's copy", "the layer cut"};

constexpr WGPUTextureFormat rgba16 = WGPUTextureFormat_RGBA16Float;

// Only a JSON true counts. A head that is no object, a missing key, the number 1 or the text
// "true" all give false.
bool flag(const nlohmann::json& head, std::string_view key) {
  if (!head.is_object()) return false;
  auto it = head.find(key);
  return it != head.end() && it->is_boolean() && it->get<bool>();
}

// Missing and non-text values become nullopt, which differs from every string, so a test such as
// finder != "full" holds when no finder is set.
std::optional<std::string> text_of(const nlohmann::json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

struct Memory {
  // Local time of the last frame that advanced the history; empty until there is one.
  std::optional<double> last;
  // False: A is read and B written. True: the other way round.
  bool flip = false;
};

// A history look's clock for this frame and the targets it reads and writes.
struct History {
  MemoryClock clock;
  const Target* read = nullptr;
  const Target* write = nullptr;
};

// What a prepared look draws with in the emit pass.
struct Prepared {
  // Kept as a name because stardust picks among four variants; draw_emit looks the program up
  // again.
  std::string program;
  std::vector<Named<WGPUTextureView>> textures;
};

// The frame's shared results.
struct Scene {
  Size size;
  double t = 0;
  bool person = false;
  // A raw handle to the matte in force: the host's, the refined one or the layer cut's. It is set
  // even when person is false, because the passes bind it in either case.
  WGPUTextureView matte = nullptr;
  const Target* display = nullptr;
  const Target* prep = nullptr;
  const Target* mid = nullptr;
  const Target* wide = nullptr;
  blocks::Shared shared;
};

class SparkField final : public Node {
 public:
  explicit SparkField(uint32_t star_side = star_table_side, bool blend_first = false)
      : star_side_(star_side), blend_first_(blend_first) {}

  std::string_view id() const override { return effect_id; }
  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }
  bool reads_context() const override { return true; }
  std::span<const std::string_view> host_kinds() const override { return kinds; }

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size output, Size) const override {
    const auto copied = [&](std::string_view name) {
      const nlohmann::json* v = by_name(params, name);
      return v ? *v : nlohmann::json(nullptr);
    };
    // A missing finder or subject is sent as null rather than left out. Each side of the size is
    // at least 1, so an output of 0 by 720 asks for 1 by 720.
    nlohmann::json matte = {{"kind", kinds[0]},
                            {"params", {{"finder", copied("finder")}, {"subject", copied("subject")}}},
                            {"size", {std::max(output.width, 1u), std::max(output.height, 1u)}}};
    return {matte, {{"kind", kinds[1]}}, {{"kind", kinds[2]}}};
  }

  // A picture lasts for one apply_typed, which drops it on return, so all three have to be put
  // again before the next frame.
  void use_host_picture(size_t slot, HostPicture picture) override { held_.put(slot, std::move(picture)); }

  // Forgets the clocks and flips but leaves the targets alone; the next memory_clock call is told
  // that there is no earlier frame.
  void start_fresh(Gpu&) override { memory_.clear(); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    // Borrowed pictures go back after every frame, good, failed or faulted.
    const DropBorrowedAtEnd drop{held_};
    return draw(gpu, frame, source, output, time_s, params, clock);
  }

 private:
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                    const params::Params& params, const StepClock& clock);
  Result<Scene> prepare_scene(Gpu& gpu, Frame& frame, const Target& source, const params::Params& params,
                              const std::array<const HostPicture*, 3>& pictures, Scene scene);
  Result<void> refine_matte(Gpu& gpu, Frame& frame, const params::Params& params, Scene& scene);
  Result<void> blur(Gpu& gpu, Frame& frame, std::string_view leg, const Target& from, const Target& into, double x,
                    double y, double radius);
  // The look's memory clock with its hold time, the two targets "<pair>A" and
  // "<pair>B" of `size`, and the roles they take this frame.
  History history(Gpu& gpu, std::string_view look, double t, double hold, std::string_view pair, Size size);
  // `look` is one of `active`, the frame's `active_looks`.
  Result<void> prepare_look(Gpu& gpu, Frame& frame, std::string_view look, const params::Params& params,
                            const std::vector<std::string_view>& active, const Scene& scene, double amount);
  Result<void> draw_emit(Gpu& gpu, Frame& frame, const Target& source, const params::Params& params,
                         const std::vector<std::string_view>& active, const Scene& scene, const Target& emit);
  Result<const Target*> draw_glow(Gpu& gpu, Frame& frame, const params::Params& params, const Scene& scene,
                                  const Target& emit);

  Effect& effect(Gpu& gpu, std::string_view name) { return programs_.effect(gpu, name); }
  const Target& ensure(Gpu& gpu, std::string_view name, Size size, WGPUTextureFormat format) {
    return targets_.ensure(gpu, name, size, format);
  }
  // One sampler object serves under every name the shaders declare, such as samp, look_sampler or
  // up_sampler.
  Named<WGPUSampler> samp(std::string_view name) const { return {name, sampler_.get()}; }

  // One full-screen pass of `name` into `into`, cleared first.
  Result<void> pass(Gpu& gpu, Frame& frame, std::string_view name, const Target& into,
                    std::span<const Named<WGPUTextureView>> textures, std::string_view sampler = "samp") {
    const Named<WGPUSampler> samplers[] = {samp(sampler)};
    // An empty sampler name gives an empty sampler list, as for display and stars. A WebGPU bind
    // group has to match its layout entry for entry, so a spare sampler could not simply be bound.
    effect(gpu, name).draw_into(frame, into.view.get(), false,
                                Resources{textures, sampler.empty() ? std::span<const Named<WGPUSampler>>{}
                                                                    : std::span<const Named<WGPUSampler>>(samplers),
                                          {}});
    return {};
  }

  Held held_;
  std::optional<shared::MovesPost> post_;
  // Programs and targets are handed about by reference while more names are added. That works
  // because an unordered_map does not move its elements when it grows.
  Programs programs_;
  Targets targets_;
  std::unordered_map<std::string, Memory> memory_;
  // Filled by prepare_look and emptied by draw_emit within one frame.
  std::unordered_map<std::string, Prepared> prepared_;
  wgpu::Sampler sampler_;
  uint32_t star_side_;
  bool blend_first_;
};

Result<void> SparkField::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                              const params::Params& params, const StepClock& clock) {
  auto start = start_frame(params, clock, effect_id, time_s);
  if (!start.ok()) return start.error();
  std::array<const HostPicture*, 3> pictures{};
  // An error for any of the three slots ends the frame before the first pass is recorded.
  for (size_t i = 0; i < kinds.size(); ++i) {
    auto held = held_picture(held_, i, "sparkField: " + std::string(picture_names[i]));
    if (!held.ok()) return held.error();
    pictures[i] = *held;
  }
  if (!sampler_) sampler_ = linear_sampler(gpu);

  Scene scene;
  // At least 1 on each side, because the quarter and half sizes and the texel divisions all derive
  // from this.
  scene.size = {std::max(output.size.width, 1u), std::max(output.size.height, 1u)};
  scene.t = start->loop.local;
  auto prepared = prepare_scene(gpu, frame, source, params, pictures, scene);
  if (!prepared.ok()) return prepared.error();
  scene = *prepared;

  // A frame that failed between prepare_look and draw_emit leaves entries whose host views have
  // since been dropped. Clearing keeps them from being bound now.
  prepared_.clear();
  const std::vector<std::string_view> active = active_looks(params);
  // Preparation follows this fixed order, while draw_emit draws in the order of active. A name
  // absent from this list is not prepared, and draw_emit passes over it.
  static constexpr std::string_view preparation_order[] = {"ember", "stardust", "dustfall", "phosphor", "prism"};
  for (std::string_view look : preparation_order) {
    if (std::find(active.begin(), active.end(), look) == active.end()) continue;
    QV_TRY(prepare_look(gpu, frame, look, params, active, scene, look_amount(params, look)));
  }
  const Target& emit = ensure(gpu, "emit", scene.size, rgba16);
  QV_TRY(draw_emit(gpu, frame, source, params, active, scene, emit));
  auto glow = draw_glow(gpu, frame, params, scene, emit);
  if (!glow.ok()) return glow.error();

  const blocks::MovesParams& moves = start->moves;
  // The moves step needs head.y above 0.001 and head.x above 0.5. The composite then goes to a
  // scratch target, which leaves output free for apply_block to write; a pass cannot sample the
  // target it draws to.
  const bool moving = moves.head.y > 0.001 && moves.head.x > 0.5;
  if (moving && !post_) post_.emplace(shared::MovesPost::create(gpu));
  const Target& into = moving ? post_->scratch(gpu, output.size) : output;
  Effect& composite = effect(gpu, "composite");
  // Packed from the same person and time as the glow's light block, but with a size of 1 by 1
  // instead of the light target's.
  const blocks::Light light = pack_light(params, {1, 1}, scene.person, scene.t);
  QV_TRY(composite.write("sh", scene.shared));
  QV_TRY(composite.write("u", pack_comp(params, light, scene.t)));
  const Named<WGPUTextureView> textures[] = {{"src", scene.display->view.get()},
                                             {"prep_tex", scene.prep->view.get()},
                                             {"emit_tex", emit.view.get()},
                                             {"glow_tex", (*glow)->view.get()},
                                             {"mask_tex", scene.matte}};
  QV_TRY(pass(gpu, frame, "composite", into, textures));
  if (moving) QV_TRY(post_->apply_block(frame, output, source, 8.0, moves, false));
  return {};
}

Result<Scene> SparkField::prepare_scene(Gpu& gpu, Frame& frame, const Target& source, const params::Params& params,
                                        const std::array<const HostPicture*, 3>& pictures, Scene scene) {
  const Size full = scene.size, q = quarter(full);
  // Later passes read this copy instead of source. The exceptions are the mix of a look drawn
  // alone and the moves step, which take source itself.
  const Target& display = ensure(gpu, "display", full, WGPUTextureFormat_RGBA8Unorm);
  {
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
    QV_TRY(pass(gpu, frame, "display", display, textures, ""));
  }
  scene.display = &display;

  const std::optional<std::string> subject = text_of(by_name(params, "subject"));
  const std::optional<std::string> finder = text_of(by_name(params, "finder"));
  const bool everything = subject == "everything";
  // The layer cut takes the place of the host's matte when it is present, unless the subject is
  // "everything" or the finder is "full" or "close". A missing finder does not rule it out.
  const bool layer_cut =
      flag(pictures[2]->head, "present") && !everything && finder != "full" && finder != "close";
  const bool allowed = !layer_cut && !flag(pictures[0]->head, "broken") && !everything;
  // usable and layer_cut cannot both hold, so the branches below exclude each other. With neither,
  // person stays false and the host's view is bound as it came.
  const bool usable = allowed && flag(pictures[0]->head, "ready");
  scene.matte = pictures[0]->view.get();
  if (usable) {
    // With the subject "people" a ready matte counts as a person whether or not it is marked
    // found; any other subject needs found.
    if (subject == "people" || flag(pictures[0]->head, "found")) {
      scene.person = true;
      // NaN fails this comparison, so an unreadable edges value skips the refinement.
      if (js::number(by_name(params, "edges")) > 0.001) QV_TRY(refine_matte(gpu, frame, params, scene));
    }
  } else if (layer_cut) {
    const Target& cut = ensure(gpu, "cut", full, WGPUTextureFormat_R8Unorm);
    const Named<WGPUTextureView> textures[] = {{"cut_tex", pictures[2]->view.get()}};
    QV_TRY(pass(gpu, frame, "cutMatte", cut, textures));
    scene.matte = cut.view.get();
    scene.person = true;
  }

  // Packed only now because it carries person, which the branches above settle. The prep pass
  // likewise has to see the final matte.
  scene.shared = pack_shared(params, full, scene.t, scene.person);
  Effect& prep_program = effect(gpu, "prep");
  QV_TRY(prep_program.write("sh", scene.shared));
  const Target& prep = ensure(gpu, "prep", q, rgba16);
  {
    const Named<WGPUTextureView> textures[] = {{"src", display.view.get()}, {"mask_tex", scene.matte}};
    QV_TRY(pass(gpu, frame, "prep", prep, textures));
  }
  const Target& mid_a = ensure(gpu, "midA", q, rgba16);
  const Target& mid = ensure(gpu, "mid", q, rgba16);
  // mid and wide both start from prep, with radius 2 and 3; wide is not a further blur of mid.
  // Each goes across into its A target first, then down into the result.
  QV_TRY(blur(gpu, frame, "midH", prep, mid_a, 1, 0, 2.0));
  QV_TRY(blur(gpu, frame, "midV", mid_a, mid, 0, 1, 2.0));
  const Target& wide_a = ensure(gpu, "wideA", q, rgba16);
  const Target& wide = ensure(gpu, "wide", q, rgba16);
  QV_TRY(blur(gpu, frame, "wideH", prep, wide_a, 1, 0, 3.0));
  QV_TRY(blur(gpu, frame, "wideV", wide_a, wide, 0, 1, 3.0));
  scene.prep = &prep;
  scene.mid = &mid;
  scene.wide = &wide;
  return scene;
}

// Replaces the scene's matte with one reworked against the display picture. A quarter-size seed
// made from picture and matte is blurred, turned into coefficients and blurred again, and the last
// pass applies them at half size. It needs display drawn already, and has to run before prep or
// any look samples the matte.
Result<void> SparkField::refine_matte(Gpu& gpu, Frame& frame, const params::Params& params, Scene& scene) {
  const Size q = quarter(scene.size);
  const Target& seed = ensure(gpu, "guideSeed", q, rgba16);
  {
    const Named<WGPUTextureView> textures[] = {{"src", scene.display->view.get()}, {"mask_tex", scene.matte}};
    QV_TRY(pass(gpu, frame, "guideSeed", seed, textures));
  }
  const Target& guide_a = ensure(gpu, "guideA", q, rgba16);
  const Target& guide = ensure(gpu, "guide", q, rgba16);
  QV_TRY(blur(gpu, frame, "guideH", seed, guide_a, 1, 0, 2.5));
  QV_TRY(blur(gpu, frame, "guideV", guide_a, guide, 0, 1, 2.5));
  const blocks::Guide g = pack_guide(params);
  const Target& coef = ensure(gpu, "coef", q, rgba16);
  QV_TRY(effect(gpu, "guideCoef").write("guide", g));
  {
    const Named<WGPUTextureView> textures[] = {{"src", guide.view.get()}};
    QV_TRY(pass(gpu, frame, "guideCoef", coef, textures));
  }
  const Target& coef_a = ensure(gpu, "coefA", q, rgba16);
  const Target& coef_b = ensure(gpu, "coefB", q, rgba16);
  QV_TRY(blur(gpu, frame, "coefH", coef, coef_a, 1, 0, 2.5));
  QV_TRY(blur(gpu, frame, "coefV", coef_a, coef_b, 0, 1, 2.5));
  const Target& matte = ensure(gpu, "matte", half(scene.size), WGPUTextureFormat_R8Unorm);
  QV_TRY(effect(gpu, "guideFinal").write("guide", g));
  {
    const Named<WGPUTextureView> textures[] = {
        {"coef_tex", coef_b.view.get()}, {"src", scene.display->view.get()}, {"mask_tex", scene.matte}};
    QV_TRY(pass(gpu, frame, "guideFinal", matte, textures));
  }
  // Set last, because guideSeed and guideFinal both read the matte that came in.
  scene.matte = matte.view.get();
  return {};
}

Result<void> SparkField::blur(Gpu& gpu, Frame& frame, std::string_view leg, const Target& from, const Target& into,
                              double x, double y, double radius) {
  // x and y give the direction: 1, 0 runs across and 0, 1 runs down. Each leg is a program of its
  // own with its own block, so legs recorded in one frame do not overwrite each other's values.
  QV_TRY(effect(gpu, leg).write("leg", blur_leg(x, y, radius)));
  const Named<WGPUTextureView> textures[] = {{"src", from.view.get()}};
  return pass(gpu, frame, leg, into, textures);
}

// A pass cannot sample the texture it draws to, so the history lives in two targets that swap
// roles. From a fresh start A is read and B written; if the clock advances, the next frame reads B
// and writes A. If it does not, the roles and the last time stay, so the next frame reads the same
// history again and draws over the same target.
History SparkField::history(Gpu& gpu, std::string_view look, double t, double hold, std::string_view pair,
                             Size size) {
  // First use creates an entry without a last time. The flag passed to memory_clock says so, and
  // the 0 beside it only fills the argument.
  Memory& m = memory_[std::string(look)];
  History h;
  h.clock = memory_clock(m.last.has_value(), m.last.value_or(0), t, hold);
  const Target& a = ensure(gpu, std::string(pair) + "A", size, WGPUTextureFormat_RG16Float);
  const Target& b = ensure(gpu, std::string(pair) + "B", size, WGPUTextureFormat_RG16Float);
  h.read = m.flip ? &b : &a;
  h.write = m.flip ? &a : &b;
  // The swap comes after the roles are taken, so it affects the next frame and not this one.
  if (h.clock.advance) {
    m.flip = !m.flip;
    m.last = t;
  }
  return h;
}

// Draws the look's helper targets, writes its blocks and records its program and textures in
// prepared_; the look itself is drawn later by draw_emit. Each branch returns, so whatever follows
// the last test is prism's, and a sixth name added to the preparation order would be drawn as
// prism unless it gets a branch.
Result<void> SparkField::prepare_look(Gpu& gpu, Frame& frame, std::string_view look, const params::Params& params,
                                      const std::vector<std::string_view>& active, const Scene& scene,
                                      double amount) {
  const Reader r(params);
  if (look == "stardust") {
    const blocks::ParamsStardust block = pack_stardust(params, amount);
    const Size grid = star_cells(block, scene.size, star_side_);
    const Target& stars = ensure(gpu, "stars", grid, WGPUTextureFormat_RGBA32Float);
    Effect& table = effect(gpu, "stars");
    QV_TRY(table.write("sh", scene.shared));
    QV_TRY(table.write("u", block));
    QV_TRY(pass(gpu, frame, "stars", stars, {}, ""));
    // A table that holds every cell the pass reads is read without a bounds
    // check. Drawn onto a cleared target, the look needs no blend.
    const bool first = !blend_first_ && drawn_on_cleared(params, look, active);
    const bool whole = star_table_whole(block, scene.size, star_side_);
    // The two choices give four names: a whole table on a cleared target is stardustWholeFirst, a
    // partial one over other looks is stardust.
    const std::string name = std::string(whole ? "stardustWhole" : "stardust") + (first ? "First" : "");
    Effect& program = effect(gpu, name);
    QV_TRY(program.write("sh", scene.shared));
    QV_TRY(program.write("u", block));
    prepared_["stardust"] = {name,
                             {{"src", scene.display->view.get()},
                              {"mask_tex", scene.matte},
                              {"stars_tex", stars.view.get()}}};
    return {};
  }
  if (look == "ember") {
    const EmberLattice lattice = ember_lattice(params, scene.size);
    const blocks::LookParams block = pack_ember(params, scene.size, lattice, scene.person, scene.t, amount);
    // Casting a double outside the range of uint32_t is undefined, and clamp lets NaN through, so
    // NaN is tested first. 12.7 gives 12, -3 gives 0 and infinity gives 4294967295.
    const auto side = [](double v) { return static_cast<uint32_t>(std::isnan(v) ? 0 : std::clamp(v, 0.0, 4294967295.0)); };
    const Target& cells = ensure(gpu, "cells", {side(lattice.columns), side(lattice.rows)}, rgba16);
    const Named<WGPUTextureView> reads[] = {{"src", scene.display->view.get()},
                                            {"prep_tex", scene.prep->view.get()},
                                            {"mid_tex", scene.mid->view.get()},
                                            {"wide_tex", scene.wide->view.get()}};
    QV_TRY(effect(gpu, "cells").write("params", block));
    QV_TRY(pass(gpu, frame, "cells", cells, reads, "look_sampler"));
    // Made even when the galaxy is off, because ember binds sky_tex on every frame. At 0.001 or
    // below, or NaN, the pass is skipped and the target is neither cleared nor redrawn.
    const Target& sky = ensure(gpu, "sky", quarter(scene.size), rgba16);
    if (js::number(by_name(params, "emberGalaxy")) > 0.001) {
      QV_TRY(effect(gpu, "sky").write("params", block));
      QV_TRY(pass(gpu, frame, "sky", sky, {}, ""));
    }
    QV_TRY(effect(gpu, "ember").write("params", block));
    prepared_["ember"] = {"ember",
                          {{"cells_tex", cells.view.get()},
                           {"prep_tex", scene.prep->view.get()},
                           {"mid_tex", scene.mid->view.get()},
                           {"wide_tex", scene.wide->view.get()},
                           {"sky_tex", sky.view.get()}}};
    return {};
  }
  if (look == "phosphor") {
    // The hold time is 0.8 times afterglow, so 0.5 gives 0.4. Reading it through Reader keeps NaN
    // out of the clock.
    const History h =
        history(gpu, look, scene.t, r.look("phosphor", "afterglow") * 0.8, "dashes", phosphor_cells(params, scene.size));
    const Target &read = *h.read, &write = *h.write;
    Effect& cells_program = effect(gpu, "phosphorCells");
    QV_TRY(cells_program.write("sh", scene.shared));
    QV_TRY(cells_program.write("u", pack_phosphor_cells(params, h.clock.keep)));
    const Named<WGPUTextureView> textures[] = {{"src", scene.display->view.get()},
                                               {"mask_tex", scene.matte},
                                               {"wide_tex", scene.wide->view.get()},
                                               {"prev_tex", read.view.get()}};
    QV_TRY(pass(gpu, frame, "phosphorCells", write, textures));
    Effect& program = effect(gpu, "phosphor");
    QV_TRY(program.write("sh", scene.shared));
    QV_TRY(program.write("u", pack_phosphor(params, amount)));
    // The look reads the target just written; the one bound as prev_tex above is last time's.
    prepared_["phosphor"] = {"phosphor", {{"cells_tex", write.view.get()}}};
    return {};
  }
  if (look == "dustfall") {
    // Here the hold time is three times linger, so 0.5 gives 1.5. The veil block takes the whole
    // clock, where phosphor's takes only keep.
    const History h = history(gpu, look, scene.t, r.look("dustfall", "linger") * 3, "veil", quarter(scene.size));
    const Target &read = *h.read, &write = *h.write;
    Effect& veil = effect(gpu, "dustfallVeil");
    QV_TRY(veil.write("sh", scene.shared));
    QV_TRY(veil.write("u", pack_veil(params, h.clock)));
    const Named<WGPUTextureView> textures[] = {{"prep_tex", scene.prep->view.get()}, {"prev_tex", read.view.get()}};
    QV_TRY(pass(gpu, frame, "dustfallVeil", write, textures));
    Effect& program = effect(gpu, "dustfall");
    QV_TRY(program.write("sh", scene.shared));
    QV_TRY(program.write("u", pack_dustfall(params, amount)));
    prepared_["dustfall"] = {"dustfall",
                             {{"src", scene.display->view.get()},
                              {"mask_tex", scene.matte},
                              {"veil_tex", write.view.get()},
                              {"wide_tex", scene.wide->view.get()}}};
    return {};
  }
  // prism, the last of the five
  const Size cells = prism_cells(params, scene.size);
  const Target& band = ensure(gpu, "prismBand", cells, rgba16);
  const Target& dots = ensure(gpu, "prismDots", cells, rgba16);
  const blocks::Prism block = pack_prism(params, amount);
  // All three programs take the same two blocks, written before the first of them is drawn.
  for (std::string_view name : {"prismBand", "prismDots", "prism"}) {
    QV_TRY(effect(gpu, name).write("sh", scene.shared));
    QV_TRY(effect(gpu, name).write("u", block));
  }
  const Named<WGPUTextureView> band_reads[] = {
      {"src", scene.display->view.get()}, {"mask_tex", scene.matte}, {"prep_tex", scene.prep->view.get()}};
  QV_TRY(pass(gpu, frame, "prismBand", band, band_reads));
  const Named<WGPUTextureView> dot_reads[] = {
      {"src", scene.display->view.get()}, {"mask_tex", scene.matte}, {"band_tex", band.view.get()}};
  // Reads band_tex, so the band pass has to come first.
  QV_TRY(pass(gpu, frame, "prismDots", dots, dot_reads));
  prepared_["prism"] = {"prism", {{"dots_tex", dots.view.get()}, {"band_tex", band.view.get()}}};
  return {};
}

// One render pass cannot be opened inside another. The loop therefore records the passes of looks
// drawn alone first and collects a program and bind group per look; a single emit pass then draws
// the entries in the order of active.
Result<void> SparkField::draw_emit(Gpu& gpu, Frame& frame, const Target& source, const params::Params& params,
                                   const std::vector<std::string_view>& active, const Scene& scene,
                                   const Target& emit) {
  struct Entry {
    Effect* program;
    // Owned here so that the group lives until the emit pass has encoded it.
    wgpu::BindGroup group;
  };
  std::vector<Entry> entries;
  // drawn_on_cleared mirrors this order: a look drawn alone, or the first entry, meets a cleared target.
  for (std::string_view look : active) {
    auto found = prepared_.find(std::string(look));
    if (found == prepared_.end()) continue;
    // Taking the record out of the map means that a look listed twice is drawn once.
    const Prepared recorded = std::move(found->second);
    prepared_.erase(found);
    std::vector<Named<WGPUSampler>> samplers;
    for (std::string_view name : {std::string_view("samp"), std::string_view("look_sampler")})
      if (views_need(look, name)) samplers.push_back(samp(name));
    Effect& program = effect(gpu, recorded.program);
    const Resources resources{recorded.textures, samplers, {}};
    // At 0 or below the look goes straight into emit. Above 0 it is drawn into a target of its
    // own, such as alone.ember, and emberPart mixes that with the source picture; the mix then
    // takes the look's place among the entries.
    const int appears = appears_index(params, look);
    if (appears <= 0) {
      entries.push_back({&program, program.bind(resources)});
      continue;
    }
    const Target& alone = ensure(gpu, "alone." + std::string(look), scene.size, rgba16);
    wgpu::BindGroup group = program.bind(resources);
    frame.pass("qvstudio.sparkField.alone", alone.view.get(), false,
               [&](WGPURenderPassEncoder p) { program.encode(p, group.get(), 3, 1); });
    const std::string part = std::string(look) + "Part";
    Effect& mix = effect(gpu, part);
    QV_TRY(mix.write("params", pack_mix(params, look, appears, scene.size)));
    const Named<WGPUTextureView> textures[] = {{"input_tex", source.view.get()}, {"look_tex", alone.view.get()}};
    const Named<WGPUSampler> mix_samplers[] = {samp("mix_sampler")};
    entries.push_back({&mix, mix.bind(Resources{textures, mix_samplers, {}})});
  }
  // Cleared: the first draw, the stardust's unblended one among them, relies on it.
  frame.pass("qvstudio.sparkField.emit", emit.view.get(), false, [&](WGPURenderPassEncoder p) {
    // With no entries the pass still clears emit, which light and composite read in any case.
    for (const Entry& e : entries) e.program->encode(p, e.group.get(), 3, 1);
  });
  return {};
}

// Makes the light target from emit, steps down through the levels, each drawn from the one before,
// then climbs from the last level back to level 0, joining each level with the result below it.
// glow_levels has to give at least one level.
Result<const Target*> SparkField::draw_glow(Gpu& gpu, Frame& frame, const params::Params& params,
                                            const Scene& scene, const Target& emit) {
  const GlowLevels g = glow_levels(scene.size);
  const Size h = half(scene.size);
  // When level 0 is no smaller than half the scene, light is drawn at its size and serves as level
  // 0. With a half of 400 by 300, a level 0 of 400 by 300 does this; one of 200 by 150 is drawn
  // from a light of 400 by 300 instead.
  const bool light_is_level = g.levels[0].width >= h.width && g.levels[0].height >= h.height;
  const Target& light = ensure(gpu, "light", light_is_level ? g.levels[0] : h, rgba16);
  Effect& light_program = effect(gpu, "light");
  QV_TRY(light_program.write("light", pack_light(params, light.size, scene.person, scene.t)));
  {
    const Named<WGPUTextureView> textures[] = {
        {"emit_tex", emit.view.get()}, {"prep_tex", scene.prep->view.get()}, {"mid_tex", scene.mid->view.get()}};
    QV_TRY(pass(gpu, frame, "light", light, textures));
  }

  std::vector<const Target*> levels;
  const Target* previous = &light;
  // i numbers the targets and k the programs. When light is level 0, target glowDown1 is drawn by
  // program glowDown0, so the programs start at 0 in both cases.
  for (size_t i = 0, k = 0; i < g.levels.size(); ++i) {
    if (i == 0 && light_is_level) {
      levels.push_back(&light);
      continue;
    }
    const Target& level = ensure(gpu, "glowDown" + std::to_string(i), g.levels[i], rgba16);
    const std::string name = "glowDown" + std::to_string(k++);
    blocks::DownParams down;
    // One texel of the texture being read, not of the one drawn to: 400 by 300 gives 0.0025 and
    // about 0.0033.
    down.texel = {1.0 / previous->size.width, 1.0 / previous->size.height};
    down.threshold = 0;
    down.knee = 1;
    down.prefilter = 0;
    QV_TRY(effect(gpu, name).write("params", down));
    const Named<WGPUTextureView> textures[] = {{"src", previous->view.get()}};
    QV_TRY(pass(gpu, frame, name, level, textures, "src_sampler"));
    levels.push_back(&level);
    previous = &level;
  }
  // A single level leaves nothing to climb from and is itself the glow.
  if (levels.size() < 2) return levels[0];

  const GlowShape shape = glow_shape(params, scene.person);
  const Target* low = levels.back();
  // The test comes before the decrement, so the unsigned index does not wrap inside the body. With
  // 4 levels, low starts as level 3 and i runs 2, 1, 0.
  for (size_t i = levels.size() - 1; i-- > 0;) {
    const std::string name = "glowUp" + std::to_string(i);
    const Target& up = ensure(gpu, name, g.levels[i], rgba16);
    blocks::UpParams u;
    u.texel = {1.0 / low->size.width, 1.0 / low->size.height};
    u.radius = shape.radius;
    u.gain = shape.decay;
    double tint = 1, low_tint = 1;
    if (i == 0) {
      // Level 0 also stands in for the skipped levels. With 2 skipped and a decay of 0.5, power
      // goes to 0.5 and then 0.25, so tint is 1 + 0.5 + 0.25 = 1.75 and low_tint is 0.25. With
      // none skipped both stay 1.
      double power = 1;
      for (uint32_t s = 0; s < g.skipped; ++s) power *= shape.decay, tint += power;
      low_tint = power;
    }
    u.tint = {tint, tint, tint};
    u.lowTint = {low_tint, low_tint, low_tint};
    QV_TRY(effect(gpu, name).write("params", u));
    const Named<WGPUTextureView> textures[] = {{"base", levels[i]->view.get()}, {"low", low->view.get()}};
    QV_TRY(pass(gpu, frame, name, up, textures, "up_sampler"));
    // The next, larger level climbs from this result, so the last one drawn holds the sum of all
    // levels.
    low = &up;
  }
  return low;
}

}  // namespace

std::unique_ptr<Node> node(Gpu&) { return std::make_unique<SparkField>(); }

std::unique_ptr<Node> node_with_star_side(Gpu&, uint32_t star_side) { return std::make_unique<SparkField>(star_side); }

// The true rules out the First variants, so stardust uses a blending program even where it would
// meet a cleared target.
std::unique_ptr<Node> node_blending_every_look(Gpu&, uint32_t star_side) {
  return std::make_unique<SparkField>(star_side, true);
}

}  // namespace qv::fx::spark_field
