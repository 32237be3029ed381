// Drawing costs of the pictures' typical work: a 10 x 10 glyph sheet in the
// live font and in an outline font, and shaping one line.
#include <benchmark/benchmark.h>

#include "plugin/canvas/canvas.h"

namespace qv::canvas {
namespace {

void draw_sheet(benchmark::State& state, const char* family) {
  for (auto _ : state) {
    auto c = Canvas::create(640, 640);
    c->set_canvas_font("400", family, 48);
    c->fill_color = css_color("#fff");
    c->text_align = 2;
    for (int i = 0; i < 100; ++i) {
      char glyph[2] = {static_cast<char>('!' + i % 90), 0};
      (void)c->fill_words_max(glyph, (i % 10) * 64 + 32, (i / 10) * 64 + 48, std::nullopt);
    }
    benchmark::DoNotOptimize(c->get_image_data());
  }
}

void BM_LiveFontSheet(benchmark::State& state) { draw_sheet(state, "JetBrains Mono"); }
void BM_OutlineFontSheet(benchmark::State& state) { draw_sheet(state, "jetbrains-mono"); }

void BM_ShapeLine(benchmark::State& state) {
  LiveFont font(FontSpec{{"Inter Variable"}, 400, 24, false});
  for (auto _ : state) benchmark::DoNotOptimize(font.shape("The quick brown fox jumps over the lazy dog", 0));
}

BENCHMARK(BM_LiveFontSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineFontSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeLine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv::canvas
