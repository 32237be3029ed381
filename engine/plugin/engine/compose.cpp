/*
 * Draws a frame in two walks over the steps. The first works out reactions and resolved parameters
 * and leaves out steps that end up switched off; the second draws the rest, each reading the
 * picture `chain` points at and leaving its result there for the next. Glyph atlases and host
 * pictures are fetched just before a step draws, and the served requests are remembered on the
 * step so that equal ones are not served again. One HeldPictures owns the frame's pooled pictures
 * and gives them back on every return, except the final one, whose pool index goes to the caller.
 */
#include "plugin/engine/compose.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "base/fault.h"
#include "render/effect/effect.h"
#include "plugin/stack/reactions.h"
#include "plugin/stack/step_params.h"
#include "plugin/units/units.h"
#include "render/host/host.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/js/js.h"
#include "sound/moves/runtime.h"
#include "sound/timeline/timeline.h"

namespace qv {

// A target that cannot be made goes to fault() instead of a Result, so callers use the picture
// without a check. The index kept beside the target is what release_picture needs later.
FramePicture pooled_picture(Gpu& gpu, TargetPool& pool, Size size) {
  size_t index = pool.acquire(pool::Key{size, working_format_code},
                              [&](const pool::Key& k) { return pool::make_pooled_target(gpu, k); });
  auto value = pool.at(index);
  if (!value.ok()) fault(value.message());
  return FramePicture{**value, index};
}

// The exchange empties `pooled` first, so a second call on the same picture releases nothing.
// HeldPictures relies on this: a picture dropped early is visited again by its destructor.
void release_picture(TargetPool& pool, FramePicture& picture) {
  if (picture.pooled) (void)pool.release(*std::exchange(picture.pooled, std::nullopt));
  picture.target = {};
}

// Looks at the parameters as written on the step, before any reaction has changed them.
bool stack_walks(const std::vector<Step>& steps) {
  return std::any_of(steps.begin(), steps.end(), [](const Step& s) {
    return units::walks(units::WalkingStep{s.enabled, s.id, &s.params, nullptr});
  });
}

namespace {

// Pictures the frame holds, given back on every way out.
class HeldPictures {
 public:
  explicit HeldPictures(TargetPool& pool) : pool_(pool) {}
  ~HeldPictures() {
    for (FramePicture& p : pictures_) release_picture(pool_, p);
  }
  FramePicture& keep(FramePicture p) {
    pictures_.push_back(std::move(p));
    return pictures_.back();
  }
  // Gives the picture back before the frame ends. Its entry stays in the deque with an empty
  // target, so references to it remain valid but must not be drawn with.
  void drop(FramePicture& p) { release_picture(pool_, p); }
  // Hands a pooled picture out of the holder (the caller owns it then).
  size_t take(FramePicture& p) { return *std::exchange(p.pooled, std::nullopt); }

 private:
  TargetPool& pool_;
  // A deque, because keep() hands out references that must survive later push_backs; a vector
  // could move its elements and leave `chain`, `output` and the others dangling.
  std::deque<FramePicture> pictures_;
};

// The step's moves block for the frame (step 10), or nothing.
std::optional<std::array<float, 68>> moves_block(Step& step, const Doc& doc, double time_s) {
  if (step.moves.empty()) {
    step.moves_player.reset();
    return std::nullopt;
  }
  std::optional<uint64_t> block = doc.sound ? song_block(*doc.sound, time_s) : std::nullopt;
  if (doc.sound && doc.sound->song && block) {
    const Sound& sound = *doc.sound;
    // The kept player serves only while both the sound's key and the moves are those it was built
    // from; a change in either builds a new one.
    bool reuse = step.moves_player && step.moves_player->key == sound.key &&
                 step.moves_player->player.moves() == step.moves;
    if (!reuse)
      step.moves_player.emplace(KeyedPlayer<qvsound::MovesPlayer>{qvsound::MovesPlayer(step.moves, sound.fps), sound.key});
    return step.moves_player->player.block_at(*sound.song, *block).block;
  }
  // Without a song, or a block of it at this time, a fresh runtime takes one step on a resting
  // sound frame, so nothing carries over from the frame before.
  qvsound::MovesRuntime runtime;
  return runtime.step(step.moves, qvsound::SoundFrame::resting(time_s));
}

// The texts under "missing" and the "note" in a host picture's head, kept
// for the engine.
void note_missing(const ComposeInput& in, const Step& step, const nlohmann::json& head) {
  if (!in.missing || !head.is_object()) return;
  MissingAssets entry{step.id, {}, {}};
  if (auto it = head.find("missing"); it != head.end() && it->is_array())
    for (const nlohmann::json& name : *it)
      if (name.is_string() && !name.get_ref<const std::string&>().empty()) entry.names.push_back(name.get<std::string>());
  if (auto it = head.find("note"); it != head.end() && it->is_string()) entry.note = it->get<std::string>();
  // An entry is added only when it says something: names that are empty or not strings were passed
  // over, and a head with neither names nor a note adds nothing.
  if (!entry.names.empty() || !entry.note.empty()) in.missing->push_back(std::move(entry));
}

Result<void> serve_host_pictures(const ComposeInput& in, Step& step, const params::Params& params) {
  std::vector<nlohmann::json> requests = step.node->host_requests(params::Get(params), in.size, in.size);
  if (step.last_host_requests && *step.last_host_requests == requests) return {};
  for (size_t i = 0; i < requests.size(); ++i) {
    // Checked inside the loop, so a step whose request list is empty draws without any picture
    // service.
    if (!in.pictures || !in.pictures->host)
      return make_error(ErrorKind::invalid, step.id + ": no picture service for host pictures");
    auto bytes = in.pictures->host(requests[i]);
    if (!bytes.ok()) return bytes.error();
    auto picture = HostPicture::from_bytes(
        in.gpu, std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes->data()), bytes->size()));
    if (!picture.ok()) return picture.error();
    note_missing(in, step, picture->head);
    step.node->use_host_picture(i, std::move(*picture));
  }
  // Recorded only after every picture has been handed over. When one fails, the old record stays
  // and the same list is asked for again on the next frame, from its first entry.
  step.last_host_requests = std::move(requests);
  return {};
}

// Reads one atlas's bytes into the atlas an effect receives: the head's
// atlas members (null when missing) and, when the request asks, the glyph
// shapes measured from the pixels.
Result<GlyphAtlas> read_atlas(Gpu& gpu, const nlohmann::json& request, const std::string& bytes) {
  auto parts = split_atlas_bytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
  if (!parts.ok()) return parts.error();
  auto texture = gpu.upload({parts->width, parts->height}, WGPUTextureFormat_RGBA8Unorm, parts->body, "qvstudio.glyphAtlas");
  if (!texture.ok()) return texture.error();
  const nlohmann::json& head = parts->head;
  nlohmann::json atlas_params = nlohmann::json::object();
  for (const char* key : {"glyphs", "cols", "rows", "tileSize", "fontFamily", "weight", "layout"})
    atlas_params[key] = head.contains(key) ? head[key] : nlohmann::json();
  auto measure = request.is_object() ? request.find("measureShapes") : request.end();
  if (request.is_object() && measure != request.end() && measure->is_boolean() && measure->get<bool>()) {
    // A head without an unsigned `cols` that fits 32 bits is measured as one column, and one
    // without a glyph list as zero glyphs.
    uint32_t cols = 1;
    if (auto c = head.find("cols"); c != head.end() && c->is_number_unsigned() && c->get<uint64_t>() <= UINT32_MAX)
      cols = static_cast<uint32_t>(c->get<uint64_t>());
    size_t count = 0;
    if (auto g = head.find("glyphs"); g != head.end() && g->is_array()) count = g->size();
    atlas_params["shapes"] = measure_glyph_shapes(parts->body, parts->width, cols, count).to_json();
  }
  return GlyphAtlas::from_texture(*texture, atlas_params);
}

// The smallest glyph tile an atlas request may ask for.
constexpr double smallest_tile = 8;

Error too_many_characters(const std::string& id, uint64_t count, double side, double tile) {
  // Whole tiles per side, squared for the message: a side of 8192 at 128 px gives 64 per side, so
  // at most 4096 characters. A tile wider than the side gives 0.
  const uint64_t per_side = tile <= side ? static_cast<uint64_t>(side / tile) : 0;
  return make_error(ErrorKind::invalid, id + ": " + std::to_string(count) +
                                            " characters do not fit in one GPU picture; at most " +
                                            std::to_string(per_side * per_side) + " fit at " +
                                            std::to_string(static_cast<uint64_t>(tile)) + " px a character");
}

// Refuses an atlas request whose glyph grid would not fit in one texture of
// this device, before anything is drawn: the picture service bounds atlases
// by the canvas side only, and the upload would fail after the drawing.
Result<void> check_atlas_fits(Gpu& gpu, const std::string& id, const nlohmann::json& request) {
  if (!request.is_object()) return {};
  uint64_t count = 1;
  if (auto g = request.find("glyphs"); g != request.end() && g->is_array()) {
    count = std::max<uint64_t>(g->size(), 1);
  } else if (g != request.end() && g->is_string() && !g->get_ref<const std::string&>().empty()) {
    count = 0;
    for (unsigned char c : g->get_ref<const std::string&>()) count += (c & 0xc0) != 0x80 ? 1 : 0;
  }
  // A missing, zero or non-finite size keeps 128. Others are rounded with halves going up and then
  // raised to the smallest tile: 12.5 becomes 13, while 3 and -5 become 8.
  double tile = 128;
  if (auto t = request.find("tileSize"); t != request.end() && t->is_number()) {
    const double v = t->get<double>();
    if (std::isfinite(v) && v != 0) tile = std::max(std::floor(v + 0.5), smallest_tile);
  }
  const WGPULimits& limits = gpu.limits();
  const double side = static_cast<double>(limits.maxTextureDimension2D);
  // The grid is as near square as whole cells allow: 10 characters take 4 columns and 3 rows, 512
  // x 384 px at a tile of 128. 5000 characters need 71 columns, 9088 px, which a side of 8192
  // refuses.
  const double cols = std::max(std::ceil(std::sqrt(static_cast<double>(count))), 1.0);
  const double rows = std::max(std::ceil(static_cast<double>(count) / cols), 1.0);
  if (cols * tile <= side && rows * tile <= side) return {};
  return too_many_characters(id, count, side, tile);
}

// A ramp that no atlas of this device could hold even at the smallest tile,
// refused before the effect splits it into characters.
Result<void> check_ramp_fits(Gpu& gpu, const std::string& id, const nlohmann::json& resolved) {
  if (!resolved.is_object()) return {};
  auto ramp = resolved.find("customRamp");
  if (ramp == resolved.end() || !ramp->is_string()) return {};
  // Repeated characters count each time. With a side of 8192 the limit is 1024 x 1024 characters,
  // and a ramp of exactly that many still passes.
  uint64_t count = 0;
  for (unsigned char c : ramp->get_ref<const std::string&>()) count += (c & 0xc0) != 0x80 ? 1 : 0;
  const WGPULimits& limits = gpu.limits();
  const double side = static_cast<double>(limits.maxTextureDimension2D);
  const uint64_t per_side = static_cast<uint64_t>(side / smallest_tile);
  if (count <= per_side * per_side) return {};
  return too_many_characters(id, count, side, smallest_tile);
}

Result<void> serve_atlases(const ComposeInput& in, Step& step, const nlohmann::json& resolved) {
  QV_TRY(check_ramp_fits(in.gpu, step.id, resolved));
  std::optional<nlohmann::json> request = step.node->atlas_request_sized(resolved, in.size);
  // A request equal to the one recorded last has been served already, so neither the service nor
  // the upload runs again.
  if (step.last_atlas_request && *step.last_atlas_request == request) return {};
  if (request) {
    if (!in.pictures || !in.pictures->atlas)
      return make_error(ErrorKind::invalid, step.id + ": no picture service for glyph atlases");
    std::vector<nlohmann::json> list;
    // An array asks for several atlases. They reach the node in list order, each one checked,
    // fetched and uploaded before the next is looked at.
    if (request->is_array())
      list.assign(request->begin(), request->end());
    else
      list.push_back(*request);
    for (const nlohmann::json& r : list) {
      if (auto fits = check_atlas_fits(in.gpu, step.id, r); !fits.ok()) return fits.error();
      auto bytes = in.pictures->atlas(r);
      if (!bytes.ok()) return bytes.error();
      auto atlas = read_atlas(in.gpu, r, *bytes);
      if (!atlas.ok()) return atlas.error();
      step.node->use_glyph_atlas(std::move(*atlas));
    }
  }
  // Set after the last atlas is handed over, so a failed request is not taken for a served one.
  step.last_atlas_request = std::move(request);
  return {};
}

}  // namespace

Result<size_t> draw_steps_and_composite(const ComposeInput& in, FramePicture source) {
  HeldPictures held(in.pool);
  // Handed to the holder before anything can fail, so the early returns below give a pooled source
  // back too.
  FramePicture* chain = &held.keep(std::move(source));
  PassCounters counters;
  const bool any_enabled = std::any_of(in.steps.begin(), in.steps.end(), [](const Step& s) { return s.enabled; });

  FramePicture& scene = held.keep(pooled_picture(in.gpu, in.pool, in.size));
  std::array<double, 4> paper = in.doc.transparent ? std::array<double, 4>{0, 0, 0, 0} : in.doc.background;
  if (!in.unread) QV_TRY(in.passes.background(in.gpu, in.frame, scene.target, paper));

  // The steps that draw, with their frame parameters: known before any
  // draws, so the last one can be told when its output goes unread.
  struct Drawing {
    // Refers into `in.steps`, which must not grow or shrink while the frame is drawn.
    Step& step;
    Reacted reacted;
    ResolvedStep resolved;
  };
  std::vector<Drawing> drawing;
  for (Step& step : in.steps) {
    if (!step.enabled) continue;
    // Runs for every enabled step, even one left out just below, so a reaction that switches its
    // step off is still played and can switch it on again.
    auto reacted = react(step, in.doc, in.time_s);
    if (!reacted.ok()) return reacted.error();
    const nlohmann::json& parameters = reacted->params ? *reacted->params : step.params;
    ResolvedStep resolved = resolve_step(step, parameters, in.size.width, in.doc.loop_seconds,
                                         in.doc.render_scale, in.time_s);
    // Judged on the resolved parameters, after the reactions, so a reaction that writes `enabled`
    // as false leaves the step out and the chain passes it by.
    if (units::switched_off(resolved.resolved)) continue;
    drawing.push_back(Drawing{step, std::move(*reacted), std::move(resolved)});
  }

  for (Drawing& d : drawing) {
    Step& step = d.step;
    const Reacted& reacted = d.reacted;
    ResolvedStep& resolved = d.resolved;
    QV_TRY(serve_atlases(in, step, resolved.resolved));
    if (!step.node->host_kinds().empty()) QV_TRY(serve_host_pictures(in, step, resolved.params));

    // Null for a node that cannot grade while it reads. The look is told which it is, and may then
    // give `on_read` in place of a graded copy.
    auto* grade_reader = dynamic_cast<look::GradeReader*>(step.node.get());
    // A graded copy is drawn into a pooled picture held to the frame's end
    // (a node lent it as its layout source drops it after its apply; the
    // pool takes it back at the frame's end).
    std::span<const std::string_view> kinds = step.node->host_kinds();
    const auto layout_kind = std::find(kinds.begin(), kinds.end(), "capsuleCloud.layoutSource");
    const bool layout_source = layout_kind != kinds.end();
    const std::function<Target(Size)> graded_target = [&](Size size) {
      return held.keep(pooled_picture(in.gpu, in.pool, size)).target;
    };
    auto prepared = step.look->source(in.gpu, in.frame, chain->target, resolved.resolved, step.id,
                                      grade_reader != nullptr, graded_target);
    if (!prepared.ok()) return prepared.error();
    for (auto& [key, value] : prepared->neutral) resolved.params.set_by_name(key, value);

    bool tone_curve = false;
    if (step.id == "capsuleCloud") {
      auto profile = resolved.resolved.find("lookProfile");
      if (profile != resolved.resolved.end() && profile->is_number() && profile->get<double>() == 1) {
        resolved.params.set_by_name("__lookToneCurve", nlohmann::json(in.doc.tone_enabled));
        tone_curve = in.doc.tone_enabled;
      }
    }

    // The capsule cloud's layout source: the graded picture, or its own drawing.
    // A graded picture lent to the node stays its own; else the finish may
    // take it over.
    bool graded_lent = false;
    if (layout_source) {
      // The node knows the picture by the position of its kind in host_kinds().
      const size_t k = static_cast<size_t>(layout_kind - kinds.begin());
      if (prepared->graded) {
        graded_lent = true;
        const Target& g = *prepared->graded;
        step.node->use_host_picture(k, HostPicture::from_texture(g.texture, g.size, 1, 1, g.format, false,
                                                                 {{"borrowed", true}, {"present", true}}));
      } else {
        if (!in.pictures || !in.pictures->host)
          return make_error(ErrorKind::invalid, step.id + ": no picture service for host pictures");
        // No request is remembered on this path, so the layout source is asked for on every frame
        // that has no graded picture.
        auto bytes = in.pictures->host({{"kind", "capsuleCloud.layoutSource"}});
        if (!bytes.ok()) return bytes.error();
        auto picture = HostPicture::from_bytes(
            in.gpu, std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes->data()), bytes->size()));
        if (!picture.ok()) return picture.error();
        step.node->use_host_picture(k, std::move(*picture));
      }
    }

    FramePicture& output = held.keep(pooled_picture(in.gpu, in.pool, in.size));
    StepClock clock;
    clock.doc_loop_on = true;
    clock.doc_loop_s = in.doc.loop_seconds;
    clock.moves = moves_block(step, in.doc, in.time_s);
    // False only for the last step that draws in an unread frame. `drawing` holds no switched-off
    // steps, so in a walk a kineticTrace followed by a disabled step is itself the last.
    clock.output_read = !(in.unread && &d == &drawing.back());
    const Target& input = prepared->graded ? *prepared->graded : chain->target;
    std::optional<PipelineWait> wait;
    if (in.step_wait) wait.emplace(*in.step_wait);
    if (grade_reader) grade_reader->use_grade_on_read(std::move(prepared->on_read));
    auto applied = step.node->apply_typed(in.gpu, in.frame, input, output.target, in.time_s, resolved.params, clock);
    // Cleared before the error check, so a failed apply cannot leave this frame's grade on the
    // node.
    if (grade_reader) grade_reader->use_grade_on_read(std::nullopt);
    if (!applied.ok()) return applied.error();
    if (wait && wait->missed()) {
      // `chain` is left alone, so the next step reads the picture this one would have read.
      held.drop(output);
      if (in.left_out) in.left_out->push_back(step.id);
      continue;
    }
    // Ends the wait here, so it covers the effect's own draws and not the finish.
    wait.reset();

    const nlohmann::json* scale = resolved.resolved.contains("__pixelScale") ? &resolved.resolved["__pixelScale"] : nullptr;
    // A missing or falsy `__pixelScale` counts as 1.
    double s = js::truthy(scale) ? js::number(scale) : 1.0;
    std::optional<Target> glow = step.node->look_glow_input();
    // The finish restores the tone curve only when it was switched on above and the node does not
    // report true from returns(); no answer counts as false.
    bool restore = tone_curve && !step.node->returns().value_or(false);
    std::optional<Target> spare;
    if (!graded_lent) spare = std::move(prepared->graded);
    // Without one, a pooled picture gives the finished picture its texture.
    FramePicture* lent = nullptr;
    // Asks first whether the finish will draw, so a pooled picture is taken only when it is
    // needed.
    if (!spare && step.look->finishes(resolved.resolved, restore)) {
      lent = &held.keep(pooled_picture(in.gpu, in.pool, in.size));
      spare = lent->target;
    }
    auto finished = step.look->finish(in.gpu, in.frame, output.target, resolved.resolved, s, step.id,
                                      glow ? &*glow : nullptr, restore, std::move(spare));
    if (!finished.ok()) return finished.error();
    FramePicture* result = &output;
    if (*finished) {
      held.drop(output);
      // When the finish drew into the lent picture, that entry becomes the result with its pool
      // index, and clearing `lent` keeps the release below from giving it back while the chain
      // needs it.
      if (lent && (*finished)->texture.get() == lent->target.texture.get()) {
        result = lent;
        lent = nullptr;
      } else {
        // Wrapped as borrowed: if this is the graded copy, the holder already has its pool index
        // under another entry, and a second owner would release it twice.
        result = &held.keep(FramePicture{**finished, std::nullopt});
      }
    }
    if (lent) held.drop(*lent);

    // A mix written by a reaction replaces the step's own entirely; the two are not merged.
    std::optional<MixSettings> mix = reacted.mix ? mix_from_written(*reacted.mix) : step.mix;
    if (!mix) {
      // The step's input has no reader left, so it goes back now and the frame holds fewer
      // pictures at once.
      held.drop(*chain);
      chain = result;
      continue;
    }
    // The mix reads both the step's input and its result, so it needs a third picture to write,
    // and the two can be dropped only after it is recorded.
    FramePicture& mixed = held.keep(pooled_picture(in.gpu, in.pool, in.size));
    QV_TRY(in.passes.mix(in.gpu, in.frame, counters, chain->target, result->target, mixed.target, *mix));
    held.drop(*chain);
    held.drop(*result);
    chain = &mixed;
  }

  FramePicture& final_picture = held.keep(pooled_picture(in.gpu, in.pool, in.size));
  // The index is handed out even though nothing was drawn, so the caller releases it the same way
  // in both cases.
  if (in.unread) return held.take(final_picture);
  Placement placement;
  // Follows the steps' enabled flags, not whether one drew: with a light of 0.5, an enabled step
  // that resolved to off still gives a gain of 0.5. With no step enabled the source is already lit
  // by the upload, and a gain other than 1 would light it twice. A light of -2 gives 0.
  placement.gain = any_enabled ? std::max(in.doc.light, 0.0) : 1.0;
  QV_TRY(in.passes.composite(in.gpu, in.frame, counters, scene.target, chain->target, final_picture.target, placement));
  return held.take(final_picture);
}

}  // namespace qv
