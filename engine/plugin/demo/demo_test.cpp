// The main job as a user runs it: its contact sheet read back from the PNG
// it wrote, tile by tile, against the sample under an empty stack.
#include <cairo.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/demo/offered.h"
#include "plugin/demo/sheet.h"
#include "plugin/engine/quorvel_engine.h"

namespace qv::demo {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, so a sheet or output left by one run cannot be read as
// the result of another. sheet() names the same path for the program that writes and the test that
// reads.
class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-demo-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so the path is copied to dir_ only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, a failed clean-up does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the main job with `args`; gives its exit code.
  int run(const std::string& args) {
    // `args` is appended as it stands and must start with a space when it names ids; empty, it
    // leaves the choice of effects to the program.
    const std::string command = std::string("'") + QV_DEMO_PROGRAM + "' '" + sheet().string() + "'" + args + " > '" +
                                (dir_ / "out.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    // -1 cannot be mistaken for an exit code, which lies in 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path sheet() const { return dir_ / "sheet.png"; }

  fs::path dir_;
};

// One tile of the sheet as straight RGBA bytes.
std::vector<uint8_t> tile_pixels(cairo_surface_t* sheet, const SheetLayout& layout, size_t index) {
  const TilePlace p = layout.place(index);
  const unsigned char* data = cairo_image_surface_get_data(sheet);
  const int stride = cairo_image_surface_get_stride(sheet);
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < layout.tile_height; ++y)
    for (uint32_t x = 0; x < layout.tile_width; ++x) {
      uint32_t argb = 0;
      std::memcpy(&argb, data + size_t(p.y + y) * size_t(stride) + size_t(p.x + x) * 4, 4);
      const uint32_t a = argb >> 24;
      // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (16320 + 64) /
      // 128 = 128. Alpha 0 gives 0 and avoids the division.
      auto straight = [&](uint32_t c) { return uint8_t(a ? (c * 255 + a / 2) / a : 0); };
      out.push_back(straight((argb >> 16) & 255));
      out.push_back(straight((argb >> 8) & 255));
      out.push_back(straight(argb & 255));
      out.push_back(uint8_t(a));
    }
  return out;
}

// The sample under the stack with no step, through the exported interface.
std::vector<uint8_t> plain_tile(const SheetLayout& layout) {
  // Same sample, size and render arguments as the main job, so a difference from a tile comes from
  // the effect.
  const std::vector<uint8_t> in = sample_picture(layout.tile_width, layout.tile_height);
  std::vector<uint8_t> out(in.size());
  QvEngine* engine = qv_engine_new();
  EXPECT_NE(engine, nullptr);
  // EXPECT_NE records the failure but carries on, so the null engine has to be turned away here.
  if (!engine) return out;
  EXPECT_EQ(qv_engine_set(engine, tile_stack("").c_str()), 0) << qv_engine_last_error(engine);
  EXPECT_EQ(qv_engine_render_rgba8(engine, in.data(), out.data(), layout.tile_width, layout.tile_height, 0.5), 0)
      << qv_engine_last_error(engine);
  qv_engine_free(engine);
  return out;
}

// The share of pixels with a channel more than 2 levels from `plain`.
double changed_share(const std::vector<uint8_t>& tile, const std::vector<uint8_t>& plain) {
  size_t changed = 0;
  for (size_t i = 0; i + 3 < tile.size(); i += 4) {
    bool differs = false;
    for (size_t c = 0; c < 3; ++c) differs |= std::abs(int(tile[i + c]) - int(plain[i + c])) > 2;
    changed += differs;
  }
  return double(changed) / double(tile.size() / 4);
}

// Owns the surface and frees it even when an ASSERT leaves the test early. On a failed read cairo
// gives an error surface, not null, so ok() asks for its status.
struct Sheet {
  cairo_surface_t* surface = nullptr;
  explicit Sheet(const fs::path& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Sheet() { cairo_surface_destroy(surface); }
  bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
};

TEST_F(DemoRun, EveryTileShowsItsEffect) {
  const std::vector<std::string> ids = offered_effects();
  ASSERT_EQ(run(""), 0) << "see " << (dir_ / "out.txt");
  // Count and tile size must match the program's own call, or the tiles are cut from the wrong
  // places.
  const SheetLayout layout = layout_sheet(ids.size(), 240, 150);
  // The new variable already hides the method of the same name here, hence this->.
  Sheet sheet(this->sheet());
  ASSERT_TRUE(sheet.ok());
  ASSERT_EQ(uint32_t(cairo_image_surface_get_width(sheet.surface)), layout.width);
  ASSERT_EQ(uint32_t(cairo_image_surface_get_height(sheet.surface)), layout.height);
  const std::vector<uint8_t> plain = plain_tile(layout);
  // Tile i belongs to ids[i], as the program draws the same list in the same order. A tile has
  // 36000 pixels, so more than 720 must change.
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_GT(changed_share(tile_pixels(sheet.surface, layout, i), plain), 0.02)
        << ids[i] << ": its tile is the sample under an empty stack";
}

TEST_F(DemoRun, AFailingEffectIsARedTile) {
  // One failed effect makes the exit code 1, yet the sheet is still written.
  EXPECT_EQ(run(" threshold noSuchEffect"), 1);
  const SheetLayout layout = layout_sheet(2, 240, 150);
  Sheet sheet(this->sheet());
  ASSERT_TRUE(sheet.ok());
  EXPECT_GT(changed_share(tile_pixels(sheet.surface, layout, 0), plain_tile(layout)), 0.02);
  const std::vector<uint8_t> red = tile_pixels(sheet.surface, layout, 1);
  size_t off = 0;
  // The fill of 0.25, 0.1, 0.1 is 63.75 and 25.5 on the 255 scale, stored as 64 and 25.
  for (size_t i = 0; i < red.size(); i += 4) off += red[i] != 64 || red[i + 1] != 25 || red[i + 2] != 25;
  EXPECT_EQ(off, 0u) << "the failed tile is one dark red";
}

}  // namespace
}  // namespace qv::demo
