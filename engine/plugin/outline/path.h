// Path: a vector outline in f32 points (move, line, quadratic, cubic, close),
// the shape type shared by glyph outlines, outline fonts and the canvas.
// Points are in the caller's units; y grows downwards in every use here.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

struct PathBounds {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return !(left < right && top < bottom); }
};

class Path {
 public:
  enum class Verb : uint8_t { move, line, quad, cubic, close };

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();
  // Appends `other` with every point mapped by x' = sx*x + tx, y' = sy*y + ty.
  void append(const Path& other, float sx, float sy, float tx, float ty);

  bool empty() const { return verbs_.empty(); }
  bool has_points() const { return !points_.empty(); }
  // Bounds of every point, control points included; empty when no points.
  PathBounds bounds() const;

  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<float>& points() const { return points_; }  // x, y pairs

 private:
  void start_if_needed();

  std::vector<Verb> verbs_;
  std::vector<float> points_;
  float start_x_ = 0, start_y_ = 0;
  bool need_move_ = true;  // after close or at the start
};

}  // namespace qv
