/*
 * Draws the song panel over the viewer and lets a click point the live move or reaction at another
 * lane. A draw takes a snapshot from lanes_view, lays out the rows and leaves box_, rows_ and
 * clickable_ behind; pen events are resolved against those through hit, so they follow what the
 * last draw left. A click goes to listen_to_lane, which rewrites the layer's sound, and then a
 * redraw is asked for. Lane samples are kept between draws and loaded again when the song, the
 * drive or the column width changes, or when the window leaves the kept stretch.
 */
#include "plugin/overlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "glue/browser.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/quorvel.h"
#include "sound/dials.h"
#include "tables/sound_tables.h"

namespace qvofx {
namespace {

// Monotonic, so a change of the wall clock cannot stretch or shorten an interval. Differences
// between two calls are what count.
long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Colour {
  float r, g, b, a;
};
constexpr Colour kPanel{0.04f, 0.04f, 0.04f, 1};
constexpr Colour kLight{0.957f, 0.953f, 0.937f, 1};
constexpr Colour kQuiet{0.561f, 0.553f, 0.525f, 1};
constexpr Colour kTargetRow{0.15f, 0.15f, 0.147f, 1};
constexpr Colour kHoverRow{0.2f, 0.2f, 0.195f, 1};
constexpr Colour kPlayhead{0.937f, 0.157f, 0.176f, 1};
constexpr Colour kHitsTagged{0.88f, 0.88f, 0.87f, 1}, kHitsPlain{0.38f, 0.38f, 0.37f, 1};
constexpr Colour kLevelsTagged{0.46f, 0.46f, 0.45f, 1}, kLevelsPlain{0.17f, 0.17f, 0.167f, 1};

double number_or(const Props& p, const char* name, int index, double fallback) {
  try {
    return p.number(name, index);
  } catch (const HostError&) {
    return fallback;
  }
}

// hot marks the tag of the move or reaction that a click would change; it is drawn dark on light.
struct Tag {
  std::string text;
  bool hot;
};

// Drawing in local coordinates: right from the left edge, down from the top.
class Pen {
 public:
  Pen(const OfxDrawSuiteV1& suite, OfxDrawContextHandle context, const double box[4], double py)
      : s_(suite), c_(context), x1_(box[0]), y2_(box[3]), py_(py) {}

  void colour(const Colour& k) {
    OfxRGBAColourF c{k.r, k.g, k.b, k.a};
    s_.setColour(c_, &c);
  }
  // Fills a rectangle with horizontal strokes one py apart, each through the middle of its step:
  // with py 1, 10 to 13 gives strokes at 10.5, 11.5 and 12.5. py must be above zero for the loop
  // to end, which draw ensures before it makes a Pen.
  void fill(double x1, double y1, double x2, double y2, const Colour& k) {
    std::vector<OfxPointD> points;
    for (double y = y1 + py_ / 2; y < y2; y += py_) {
      points.push_back(at(x1, y));
      points.push_back(at(x2, y));
    }
    if (points.empty()) return;
    colour(k);
    s_.setLineWidth(c_, 1.5f);
    s_.draw(c_, kOfxDrawPrimitiveLines, points.data(), static_cast<int>(points.size()));
  }
  void text(const std::string& t, double x, double y, const Colour& k) {
    colour(k);
    const OfxPointD p = at(x, y);
    s_.drawText(c_, t.c_str(), &p, 0);
  }
  // Points are used in pairs, one pair per separate stroke, so callers push a bottom and a top
  // point for each bar.
  void lines(const std::vector<OfxPointD>& local, const Colour& k, double width) {
    if (local.empty()) return;
    std::vector<OfxPointD> points;
    for (const OfxPointD& p : local) points.push_back(at(p.x, p.y));
    colour(k);
    s_.setLineWidth(c_, static_cast<float>(width));
    s_.draw(c_, kOfxDrawPrimitiveLines, points.data(), static_cast<int>(points.size()));
  }

 private:
  OfxPointD at(double x, double y) const { return {x1_ + x, y2_ - y}; }
  const OfxDrawSuiteV1& s_;
  OfxDrawContextHandle c_;
  double x1_, y2_, py_;
};

}  // namespace

// Turns canvas y, which grows upward, into a distance down from the frame's top, the measure rows_
// uses. A point in the gap between two rows gives -1.
int SongOverlay::hit(double x, double y) const {
  if (!clickable_ || rows_.empty() || x < box_[0] || x > box_[2]) return -1;
  const double d = box_[3] - y;
  for (const LaneRow& r : rows_) {
    if (r.top <= d && d <= r.top + r.height) return r.lane;
  }
  return -1;
}

bool SongOverlay::draw(const Props& args) {
  const Suites& s = effect_.suites();
  auto* context = static_cast<OfxDrawContextHandle>(args.pointer_or(kOfxInteractPropDrawContext, nullptr));
  if (!s.draw || !context) {
    if (!no_suite_logged_) effect_.note("overlay: Resolve gave no draw suite or context");
    no_suite_logged_ = true;
    return false;
  }
  effect_.overlay_drew();
  if (effect_.overlay_hint_shown()) {
    try {
      effect_.show_overlay_hint(false);
    } catch (const std::exception& e) {
      effect_.note(std::string("overlay hint: ") + e.what());
    }
  }
  // Emptied before the early returns below, so a draw that shows no panel leaves no old rows to
  // click.
  rows_.clear();
  const double time = args.number(kOfxPropTime);
  if (!effect_.fetch("songShow").boolean()) {
    hovered_lane_ = -1;
    return false;
  }
  const Quorvel::LanesView view = effect_.lanes_view(time);
  if (view.analysis_path.empty() && view.status.empty()) {
    hovered_lane_ = -1;
    return false;
  }

  // Tags per lane.
  int in_use = 0;
  // Tags get their layer's number just when two or more layers listen: layer 2's first move reads
  // "M1" alone, but "2 M1" beside another active layer.
  for (const Quorvel::LaneUse& u : view.uses) {
    if (u.on && (!u.move_sigs.empty() || !u.reaction_sigs.empty())) ++in_use;
  }
  std::vector<std::vector<Tag>> tags(5);
  for (const Quorvel::LaneUse& u : view.uses) {
    if (!u.on) continue;
    const std::string prefix = in_use >= 2 ? std::to_string(u.layer) + " " : "";
    for (int L = 0; L < 5; ++L) {
      for (size_t k = 0; k < u.move_sigs.size(); ++k) {
        if (u.move_sigs[k] != L) continue;
        const bool hot = view.target_kind == 'm' && view.target_layer == u.layer && view.target_index == static_cast<int>(k);
        tags[L].push_back({prefix + "M" + std::to_string(k + 1), hot});
      }
      for (size_t k = 0; k < u.reaction_sigs.size(); ++k) {
        if (u.reaction_sigs[k] != L) continue;
        const bool hot = view.target_kind == 'r' && view.target_layer == u.layer && view.target_index == static_cast<int>(k);
        tags[L].push_back({prefix + "R" + std::to_string(k + 1), hot});
      }
    }
  }
  const bool target = view.target_kind != 0;
  std::vector<int> lanes;
  if (view.analysis_path.empty()) {
    lanes.push_back(-1);
  } else {
    for (int L = 0; L < 5; ++L) {
      // With a target, all five lanes are offered so it can be moved to an unused one; without,
      // just the lanes something listens to.
      if (target || !tags[L].empty()) lanes.push_back(L);
    }
  }
  if (lanes.empty()) return false;

  OfxImageClipHandle out_clip = nullptr;
  effect_.clip_props(kOfxImageEffectOutputClipName, &out_clip);
  OfxRectD rod{};
  if (!out_clip || s.effect->clipGetRegionOfDefinition(out_clip, time, &rod) != kOfxStatOK) return false;
  const double W = rod.x2 - rod.x1, H = rod.y2 - rod.y1;
  double px = number_or(args, kOfxInteractPropPixelScale, 0, 1), py = number_or(args, kOfxInteractPropPixelScale, 1, 1);
  // Written as a negation so that NaN also falls back to 1.
  if (!(px > 0)) px = 1;
  if (!(py > 0)) py = 1;
  const double backing = QvBackingScale();
  // Sizes are screen lengths turned into canvas units, so the panel keeps its size when the viewer
  // zooms. With both scales at 1, R is 18.2, G 1.95 and P 6.5, so five lanes need 91 + 13 + 7.8 =
  // 111.8.
  const double u = backing * 13 * py, R = 1.4 * u, G = 0.15 * u, P = 0.5 * u, cw = backing * 6.3 * px;
  const double n = static_cast<double>(lanes.size());
  const double total = n * R + 2 * P + (n - 1) * G;
  if (total > 0.7 * H) return false;
  const double T = H - total;
  box_[0] = rod.x1;
  box_[1] = rod.y1;
  box_[2] = rod.x2;
  box_[3] = rod.y2;
  Pen pen(*s.draw, context, box_, py);

  // The status panel adds no rows and turns clicks off.
  if (view.analysis_path.empty()) {
    pen.fill(0, T, W, H, kPanel);
    pen.text("Song", 1.5 * cw, T + P + 0.74 * R, kQuiet);
    pen.text(view.status, 1.5 * cw + 9 * cw, T + P + 0.74 * R, kLight);
    clickable_ = false;
    hovered_lane_ = -1;
    return true;
  }

  auto tag_width = [&](const Tag& t) { return (static_cast<double>(t.text.size()) + 1.2) * cw; };
  // The lane with the widest set of tags sets the right margin for all, so each row's graph shares
  // one time scale.
  double M = 0;
  for (int L : lanes) {
    double need = 0;
    for (const Tag& t : tags[L]) need += tag_width(t) + 0.3 * cw;
    M = std::max(M, need);
  }
  const double L0 = 10.5 * cw, L1 = W - 1.5 * cw - M - 0.5 * cw, Lw = L1 - L0;
  if (Lw < 8 * cw) return false;
  pen.fill(0, T, W, H, kPanel);

  // The window starts 1.5 seconds before the playhead, which therefore stays a quarter of the way
  // across its 6 seconds.
  const double t0 = view.song_time - 1.5;
  // One column for every two pixels of width: 1200 pixels give 600 columns of 0.01 seconds.
  const int N = std::clamp(static_cast<int>(Lw / px * 0.5), 16, 4096);
  const double step = 6.0 / N;
  // Columns sit on whole multiples of step from the song's start, not from the window's edge, so a
  // sample keeps its column as time moves and can be reused.
  const auto c0 = static_cast<int64_t>(std::floor(t0 / step));
  const bool kept = cache_path_ == view.analysis_path && cache_drive_ == view.drive && cache_step_ == step &&
                    cache_count_ >= 1 && cache_first_ <= c0 && c0 + N + 2 <= cache_first_ + cache_count_;
  if (!kept) {
    cache_path_ = view.analysis_path;
    cache_drive_ = view.drive;
    cache_step_ = step;
    // Loads three windows, starting a quarter window early. With N at 600 that is 1806 columns
    // from c0 - 150, so play can run 1054 columns, about 10.5 seconds, before the next load.
    cache_first_ = c0 - (N + 2) / 4;
    cache_count_ = 3 * (N + 2);
    cache_lanes_.assign(static_cast<size_t>(5 * cache_count_), 0.0f);
    cache_hits_.assign(3 * 1024, 0.0f);
    cache_hit_count_ = qv_song_lanes(cache_path_.c_str(), cache_count_, cache_lanes_.data(), 1024, cache_hits_.data(),
                                     static_cast<double>(cache_first_) * step,
                                     static_cast<double>(cache_first_ + cache_count_) * step, view.drive);
    if (cache_hit_count_ < 0) {
      // A count of zero columns makes the kept test fail, so the next draw tries again; the note
      // is written just when the message changes.
      cache_hit_count_ = 0;
      cache_count_ = 0;
      const std::string error = qv_song_error();
      if (error != last_lane_error_) {
        last_lane_error_ = error;
        effect_.note("overlay: the song's lanes cannot be read: " + error);
      }
    }
  }
  const bool loaded = cache_count_ > 0;

  for (size_t i = 0; i < lanes.size(); ++i) {
    const int L = lanes[i];
    const double y = T + P + static_cast<double>(i) * (R + G);
    const bool hovered = target && hovered_lane_ == L;
    if (hovered || (target && view.target_lane == L)) {
      pen.fill(0.75 * cw, y, W - 0.75 * cw, y + R, hovered ? kHoverRow : kTargetRow);
    }
    const bool tagged = !tags[L].empty();
    pen.text(qvsound::kSigs[L].label, 1.5 * cw, y + 0.74 * R, hovered || tagged ? kLight : kQuiet);
    const double b0 = y + 0.12 * R, b1 = y + 0.88 * R, h = b1 - b0;
    if (loaded) {
      std::vector<OfxPointD> segments;
      // Lanes 0 and 1 are drawn from hits, stored as time, strength and lane; the others from the
      // sampled levels.
      if (L <= 1) {
        for (int k = 0; k < cache_hit_count_; ++k) {
          const double at = cache_hits_[3 * k], strength = cache_hits_[3 * k + 1];
          if (static_cast<int>(cache_hits_[3 * k + 2]) != L || at < 0 || at < t0 || at > t0 + 6) continue;
          const double x = L0 + (at - t0) / 6 * Lw;
          segments.push_back({x, b1});
          // A weak hit still gets a minimum height, so it stays visible.
          segments.push_back({x, b1 - std::max(std::clamp(strength, 0.0, 1.0) * h, 2 * backing * py)});
        }
        pen.lines(segments, tagged ? kHitsTagged : kHitsPlain, 2);
      } else {
        for (int64_t c = c0; c <= c0 + N; ++c) {
          const double at = static_cast<double>(c) * step;
          if (at < 0) continue;
          double v = 0;
          if (c >= cache_first_ && c < cache_first_ + cache_count_) {
            // Samples are stored lane after lane, cache_count_ to each.
            v = cache_lanes_[static_cast<size_t>(L * cache_count_ + (c - cache_first_))];
          }
          v = std::clamp(v, 0.0, 1.0);
          if (!(v > 0)) continue;
          const double x = L0 + (at - t0) / 6 * Lw;
          // c0 is rounded down, so the first column can fall just left of the graph.
          if (x < L0 || x > L1) continue;
          segments.push_back({x, b1});
          segments.push_back({x, b1 - v * h});
        }
        pen.lines(segments, tagged ? kLevelsTagged : kLevelsPlain, std::max(1.0, 2 / backing));
      }
    }
    double x = W - 1.5 * cw;
    // Placed from the right edge inward, last tag first, so they read in order from left to right.
    for (auto it = tags[L].rbegin(); it != tags[L].rend(); ++it) {
      const double w = tag_width(*it);
      pen.fill(x - w, b0, x, b1, it->hot ? kLight : kHoverRow);
      pen.text(it->text, x - w + 0.6 * cw, y + 0.74 * R, it->hot ? kPanel : kLight);
      x -= w + 0.3 * cw;
    }
    rows_.push_back({L, y, R});
  }
  pen.lines({{L0 + 0.25 * Lw, T + 0.6 * P}, {L0 + 0.25 * Lw, H - 0.6 * P}}, kPlayhead, 1.5);
  clickable_ = target;
  return true;
}

bool SongOverlay::pen_motion(const Props& args) {
  const long long now = steady_ms();
  // At most one check every half second, and none while the effect is busy. The time is stored
  // before the call, so a failing check waits its turn too.
  if (!effect_.busy && now - last_song_check_ >= 500) {
    last_song_check_ = now;
    effect_.busy = true;
    try {
      effect_.song_catch_up();
    } catch (const std::exception& e) {
      effect_.note(std::string("the song's file check: ") + e.what());
    }
    effect_.busy = false;
  }
  const int lane = hit(args.number(kOfxInteractPropPenPosition, 0), args.number(kOfxInteractPropPenPosition, 1));
  // Redraws are asked for on a change of lane, not on each movement.
  if (lane != hovered_lane_) {
    hovered_lane_ = lane;
    if (effect_.suites().interact) effect_.suites().interact->interactRedraw(interact_);
  }
  return lane >= 0;
}

bool SongOverlay::pen_down(const Props& args) {
  const int lane = hit(args.number(kOfxInteractPropPenPosition, 0), args.number(kOfxInteractPropPenPosition, 1));
  if (lane < 0) return false;
  // Set before the edit, so the matching release is claimed by pen_up even if the edit throws.
  pen_captured_ = true;
  try {
    effect_.listen_to_lane(lane);
  } catch (const std::exception& e) {
    effect_.note("lane " + std::to_string(lane) + ": " + e.what());
  }
  if (effect_.suites().interact) effect_.suites().interact->interactRedraw(interact_);
  return true;
}

bool SongOverlay::pen_up(const Props&) {
  if (!pen_captured_) return false;
  pen_captured_ = false;
  return true;
}

}  // namespace qvofx

namespace qvofx {

// Edits a copy of the layer's sound and writes it back whole, so a throw before write_sound leaves
// the stored sound as it was. Does nothing without a target or for a lane outside 0 to 4.
void Quorvel::listen_to_lane(int lane) {
  const LiveTarget target = live_target();
  if (target.kind == 0 || lane < 0 || lane >= 5) return;
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    // Clears the flag on each way out, a throw included.
    ~Busy() { flag = false; }
  } busy_guard(busy);
  const int e = effect_of(target.layer, now());
  qvsound::LayerSound sound = sound_of(target.layer, e);
  {
    // The inner scope closes the edit block before refresh_sound runs.
    EditBlock block(this, "Listens to");
    if (target.kind == 'm') {
      qvsound::listen(sound.moves[target.index], lane);
    } else {
      qvsound::retune(sound.reactions[target.index], lane);
    }
    write_sound(target.layer, sound, e);
  }
  refresh_sound();
}

// Gathers what one draw needs. Without a ready song just the status is filled in, and with no song
// chosen that is blank too, which makes draw show nothing.
Quorvel::LanesView Quorvel::lanes_view(double time) {
  LanesView v;
  {
    // Held just long enough to copy the path and status, which therefore belong together.
    std::lock_guard<std::mutex> lock(song_lock_);
    v.analysis_path = ready_path_;
    if (v.analysis_path.empty()) v.status = status_text_;
  }
  if (v.analysis_path.empty()) {
    if (fetch("songPath").text().empty()) v.status.clear();
    return v;
  }
  double first = 0, rate = 24;
  // A song that starts at 2 seconds is 3 seconds in when the clip is at 5; before its start the
  // value is negative.
  v.song_time = seconds_at(time, &first, &rate) - starts_at();
  v.drive = fetch("songDrive").number_at(time);
  const LiveTarget target = live_target();
  v.target_layer = target.layer;
  v.target_kind = target.kind;
  v.target_index = target.index;
  const int count = layer_count();
  for (int n = 1; n <= count; ++n) {
    const int e = effect_of(n, time);
    // A negative index means the layer holds no effect, so it adds no tags.
    if (e < 0) continue;
    const qvsound::LayerSound sound = sound_of(n, e);
    LaneUse u;
    u.layer = n;
    u.on = sound.on;
    for (const qvsound::Move& m : sound.moves) u.move_sigs.push_back(m.sig);
    for (const qvsound::Reaction& r : sound.reactions) u.reaction_sigs.push_back(r.sig);
    // The index is tested for a negative before the cast, which would turn it into a huge size. An
    // index past the list leaves target_lane at its default.
    if (v.target_layer == n && v.target_index >= 0) {
      const auto i = static_cast<size_t>(v.target_index);
      if (v.target_kind == 'm' && i < u.move_sigs.size()) v.target_lane = u.move_sigs[i];
      if (v.target_kind == 'r' && i < u.reaction_sigs.size()) v.target_lane = u.reaction_sigs[i];
    }
    v.uses.push_back(std::move(u));
  }
  return v;
}

}  // namespace qvofx
