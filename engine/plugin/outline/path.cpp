/*
 * Records an outline as a list of verbs and a flat list of coordinates that are walked in step: a
 * move or line owns one x, y pair, a quadratic two, a cubic three and a close none. Segment calls
 * first make sure a contour is open, so a recorded path begins with a move. `append` replays
 * another path through the same calls.
 */
#include "plugin/outline/path.h"

#include <algorithm>

namespace qv {

void Path::start_if_needed() {
  // A segment after a close continues from the closed contour's start.
  if (need_move_ && !verbs_.empty()) move_to(start_x_, start_y_);
  // Reached with no verbs only when nothing was recorded yet; the contour then starts at the
  // origin.
  if (verbs_.empty()) move_to(0, 0);
}

void Path::move_to(float x, float y) {
  verbs_.push_back(Verb::move);
  points_.insert(points_.end(), {x, y});
  start_x_ = x;
  start_y_ = y;
  need_move_ = false;
}

void Path::line_to(float x, float y) {
  start_if_needed();
  verbs_.push_back(Verb::line);
  points_.insert(points_.end(), {x, y});
}

void Path::quad_to(float cx, float cy, float x, float y) {
  start_if_needed();
  verbs_.push_back(Verb::quad);
  points_.insert(points_.end(), {cx, cy, x, y});
}

void Path::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  start_if_needed();
  verbs_.push_back(Verb::cubic);
  points_.insert(points_.end(), {c1x, c1y, c2x, c2y, x, y});
}

void Path::close() {
  // Closing an empty path or closing twice adds nothing.
  if (verbs_.empty() || verbs_.back() == Verb::close) return;
  verbs_.push_back(Verb::close);
  need_move_ = true;
}

// `other` must be a different path, because its lists are read while this one's grow.
void Path::append(const Path& other, float sx, float sy, float tx, float ty) {
  size_t p = 0;
  const auto& q = other.points_;
  auto X = [&](size_t i) { return sx * q[i] + tx; };
  auto Y = [&](size_t i) { return sy * q[i + 1] + ty; };
  for (Verb v : other.verbs_) {
    switch (v) {
      case Verb::move: move_to(X(p), Y(p)); p += 2; break;
      case Verb::line: line_to(X(p), Y(p)); p += 2; break;
      case Verb::quad: quad_to(X(p), Y(p), X(p + 2), Y(p + 2)); p += 4; break;
      case Verb::cubic: cubic_to(X(p), Y(p), X(p + 2), Y(p + 2), X(p + 4), Y(p + 4)); p += 6; break;
      case Verb::close: close(); break;
    }
  }
}

PathBounds Path::bounds() const {
  PathBounds b;
  if (points_.empty()) return b;
  // Starts from the first point, not from zero, so a path far from the origin does not take the
  // origin into its box.
  b.left = b.right = points_[0];
  b.top = b.bottom = points_[1];
  for (size_t i = 0; i + 1 < points_.size(); i += 2) {
    b.left = std::min(b.left, points_[i]);
    b.right = std::max(b.right, points_[i]);
    b.top = std::min(b.top, points_[i + 1]);
    b.bottom = std::max(b.bottom, points_[i + 1]);
  }
  return b;
}

}  // namespace qv
