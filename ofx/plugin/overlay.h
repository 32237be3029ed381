// The song lanes overlay: a panel across the bottom of the viewer with one
// row per lane of the bound song (kick, snare, voice, bass, full mix), its
// hits and levels in a six-second window around the playhead and tags that
// name the moves and reactions listening to each lane; while the song is not
// read, the song's status instead. Pen motion doubles as the instance's
// check of the song file. Host main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/plugin.h"

namespace qvofx {

class Quorvel;

class SongOverlay : public OverlayInteract {
 public:
  SongOverlay(Quorvel& effect, OfxInteractHandle interact) : effect_(effect), interact_(interact) {}

  bool draw(const Props& args) override;
  bool pen_motion(const Props& args) override;
  bool pen_down(const Props& args) override;
  bool pen_up(const Props& args) override;

  struct LaneRow {
    int lane;
    double top, height;  // down from the frame's top edge
  };
  // The lane under a point in canvas coordinates, or -1.
  int hit(double x, double y) const;

 private:
  Quorvel& effect_;
  OfxInteractHandle interact_;
  bool no_suite_logged_ = false;
  std::vector<LaneRow> rows_;
  double box_[4] = {0, 0, 0, 0};
  bool clickable_ = false;
  int hovered_lane_ = -1;
  bool pen_captured_ = false;
  long long last_song_check_ = 0;
  // Lanes kept from the last load.
  std::string cache_path_;
  double cache_drive_ = -1, cache_step_ = 0;
  int64_t cache_first_ = 0;
  int cache_count_ = 0;
  std::vector<float> cache_lanes_;
  std::vector<float> cache_hits_;
  int cache_hit_count_ = 0;
  std::string last_lane_error_;
};

}  // namespace qvofx
