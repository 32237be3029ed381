/*
 * Checks the biquad coefficients, the single-signal chain and the four-lane chain, partly against
 * recorded Chromium output and partly against references worked out in the tests. The recorded
 * cases are loaded once per test and looked up by name in a tolerance table, which decides between
 * bit equality and an error relative to the peak. One test replays Chromium's recursion on our
 * coefficients, another runs our own recursion, so a failure in just one of them tells whether the
 * coefficients or the recursion moved. The remaining tests need no fixture: they cover rounding of
 * parameters, degenerate Q, flushing of tiny outputs, chain composition and lane independence.
 */
#include "sound/filters/biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvsound::webaudio {
namespace {

// Each word is the bit pattern of an f32 in hex, so signed zeros, NaNs and subnormals come through
// without decimal rounding: "3f800000" gives 1.0f. A word that is not hex makes std::stoul throw.
std::vector<float> read_hex_floats(const std::string& text) {
  std::vector<float> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16))));
  return out;
}

struct Case {
  std::string name;
  std::string why;
  Chain stages;
  std::vector<float> input;
  std::vector<float> output;  // Chromium's
};

// A file that cannot be opened records a failure and gives no cases, so the loops of the calling
// test then have nothing to run. A missing key throws from at(). The rate has to be 24000 because
// coefficients() divides by a fixed 12000 Hz Nyquist frequency.
std::vector<Case> read_fixture() {
  std::ifstream file(std::string(QV_TEST_FIXTURES) + "/biquad_chromium.json");
  EXPECT_TRUE(file) << "missing fixture biquad_chromium.json";
  if (!file) return {};
  const auto doc = nlohmann::json::parse(file);
  EXPECT_EQ(doc.at("rate").get<double>(), 24000.0);
  std::vector<Case> cases;
  for (const auto& c : doc.at("cases")) {
    Case k{c.at("name"), c.at("why"), {}, read_hex_floats(c.at("input")), read_hex_floats(c.at("output"))};
    for (const auto& s : c.at("stages")) {
      // The kind is stored as the enumeration's number, so renumbering FilterKind would silently
      // change which filter each case runs.
      k.stages.push_back({s.at("freq").get<double>(), s.at("q").get<double>(),
                          static_cast<FilterKind>(s.at("kind").get<int>())});
    }
    EXPECT_EQ(k.input.size(), k.output.size()) << k.name;
    cases.push_back(std::move(k));
  }
  EXPECT_FALSE(cases.empty());
  return cases;
}

// Chromium's Linux build runs the node's recursion with its state rounded to
// f32 (the stored, flushed outputs) and plain f64 sums, where ours keeps f64
// state and nests fma. Replaying that recursion on our coefficients shows
// whether the coefficients are the node's, bit for bit.
std::vector<float> chromium_linux_chain(const Chain& stages, std::vector<float> v) {
  // Every stage starts from zero state and overwrites v, so the next stage reads stored f32
  // values, just as chain() passes them on.
  for (const auto& spec : stages) {
    const Coefficients k = coefficients(spec);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& s : v) {
      const double x = s;
      // The products and sums must each round on their own here. Fusing them, as stage_step does,
      // would change the last bits and break the rows whose replay tolerance is 0.
      const double y = k.b0 * x + k.b1 * x1 + k.b2 * x2 + k.a1 * y1 + k.a2 * y2;
      float o = static_cast<float>(y);
      if (std::fabs(o) < 0x1p-126f) o = std::copysign(0.0f, o);
      s = o;
      // The feedback takes o, the rounded and flushed value; stage_step keeps y instead. Here an
      // output flushed to zero therefore also wipes out that part of the state.
      x2 = x1, x1 = x, y2 = y1, y1 = o;
    }
  }
  return v;
}

// Largest difference to Chromium allowed, as a fraction of the case's
// largest Chromium output. 0 means bit for bit; a negative value skips.
struct Tolerance {
  // Must equal the case's name in the fixture, since tolerance_for matches on nothing else.
  const char* name;
  double replayed;  // Chromium's recursion on our coefficients
  double chain;     // our own recursion
  const char* why;
};
// Every fixture case needs a row: a name without one stops both fixture tests at their ASSERT_NE.
// The order of the rows does not matter.
constexpr Tolerance TOLERANCES[] = {
    {"lowpass_100_impulse", 0, 1e-5, "Chromium's f32 state drifts by ~2e-6 of the peak"},
    {"lowpass_250_impulse", 0, 1e-5, ""},
    {"lowpass_1000_q1_impulse", 0, 1e-5, ""},
    {"highpass_20_impulse", 0, 1e-5, ""},
    {"highpass_3000_impulse", 0, 1e-5, ""},
    {"highpass_11000_q5_impulse", 1e-6, 1e-5,
     "Chromium rounds dB / 20 to f32 before pow, which moves A here (not for the band chains' Q)"},
    {"bandpass_1250_impulse", 0, 1e-5, ""},
    {"bandpass_2500_q07_impulse", 0, 1e-5, ""},
    {"kick_chain_noise", 0, 2e-3, "four stages near 20 Hz amplify Chromium's f32 state rounding"},
    {"body_chain_noise", 0, 2e-4, ""},
    {"high_chain_noise", 0, 1e-5, ""},
    {"snare_noise", 0, 1e-5, ""},
    {"bass_chain_sine", 0, 1e-4, ""},
    {"lowpass_tiny_impulse", 0, -1, "Chromium's flushed state stays silent; ours keeps the f64 state"},
};

const Tolerance* tolerance_for(const std::string& name) {
  for (const auto& t : TOLERANCES) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// The largest absolute difference over the peak of `expected`: a difference of 0.001 against a
// peak of 0.5 gives 0.002. When `expected` is all zeros the plain difference is used, which avoids
// dividing by zero. `expected` must be at least as long as `got`; both callers assert equal sizes
// first.
double worst_of_peak(const std::vector<float>& got, const std::vector<float>& expected) {
  float peak = 0.0f;
  for (float x : expected) peak = std::fmax(peak, std::fabs(x));
  double worst = 0.0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double d = std::fabs(static_cast<double>(got[i]) - expected[i]);
    worst = std::max(worst, peak > 0.0f ? d / peak : d);
  }
  return worst;
}

TEST(Biquad, CoefficientsAreChromiums) {
  for (const Case& c : read_fixture()) {
    SCOPED_TRACE(c.name + ": " + c.why);
    const Tolerance* t = tolerance_for(c.name);
    ASSERT_NE(t, nullptr) << "add a tolerance row for the case";
    const auto replayed = chromium_linux_chain(c.stages, c.input);
    ASSERT_EQ(replayed.size(), c.output.size());
    // Bits are compared rather than values, so a zero of the wrong sign fails, which a float
    // comparison would let pass.
    if (t->replayed == 0) {
      for (std::size_t i = 0; i < replayed.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(replayed[i]), std::bit_cast<std::uint32_t>(c.output[i]))
            << "sample " << i << ": " << replayed[i] << " vs Chromium " << c.output[i];
      }
    } else {
      EXPECT_LE(worst_of_peak(replayed, c.output), t->replayed);
    }
  }
}

TEST(Biquad, ChainFollowsChromium) {
  for (const Case& c : read_fixture()) {
    SCOPED_TRACE(c.name + ": " + c.why);
    const Tolerance* t = tolerance_for(c.name);
    ASSERT_NE(t, nullptr) << "add a tolerance row for the case";
    const auto got = chain(c.stages, c.input);
    ASSERT_EQ(got.size(), c.output.size());

    // An impulse's first output is b0 times the impulse, bit for bit.
    if (c.stages.size() == 1 && c.input[0] == 1.0f) {
      // Exact even though the recursions differ, because all history is still zero at the first
      // sample and b0 is rounded to f32 just once.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[0]), std::bit_cast<std::uint32_t>(c.output[0]));
      EXPECT_EQ(got[0], static_cast<float>(coefficients(c.stages[0]).b0));
    }
    if (t->chain >= 0) {
      EXPECT_LE(worst_of_peak(got, c.output), t->chain);
    }
  }
}

TEST(Biquad, CoefficientQuirks) {
  // q 1 is 0 dB, so A = 1 and alpha = sin(w0) / 2.
  {
    const FilterSpec spec{1000.0, 1.0, FilterKind::Lowpass};
    // The operations come in the same order as in coefficients(), which is what lets the checks
    // below ask for exact equality instead of a tolerance.
    const double w0 = 1000.0 / 12000.0 * 3.141592653589793;
    const double alpha = std::sin(w0) / 2.0;
    const double g = 1.0 / (alpha + 1.0);
    const Coefficients k = coefficients(spec);
    EXPECT_EQ(k.b0, ((1.0 - std::cos(w0)) * 0.5) * g);
    EXPECT_EQ(k.a2, -g * (1.0 - alpha));
  }
  // The frequency is an f32 audio parameter: 100.000001 Hz acts as 100 Hz.
  {
    const Coefficients a = coefficients({100.0, 0.5411961, FilterKind::Highpass});
    // Neighbouring f32 values near 100 are about 7.6e-6 apart, so the extra 1e-6 is rounded away.
    const Coefficients b = coefficients({100.000001, 0.5411961, FilterKind::Highpass});
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a1, b.a1);
  }
  // Band-pass has no b1 and an antisymmetric numerator.
  {
    const Coefficients k = coefficients({1250.0, 3.0, FilterKind::Bandpass});
    EXPECT_EQ(k.b1, 0.0);
    EXPECT_EQ(k.b2, -k.b0);
  }
  // Any kind outside the enumeration acts as high-pass.
  {
    const Coefficients hp = coefficients({500.0, 2.0, FilterKind::Highpass});
    // The value 7 fits the enumeration's uint8_t, so the cast is well defined. coefficients()
    // tests for band-pass and low-pass and sends everything else down the high-pass branch.
    const Coefficients other = coefficients({500.0, 2.0, static_cast<FilterKind>(7)});
    EXPECT_EQ(hp.b0, other.b0);
    EXPECT_EQ(hp.a2, other.a2);
  }
}

// For q 0 and low-pass, A = 0 makes alpha infinite and g = 1 / inf = 0, so a2 = -0 * (1 - inf) is
// NaN. NaN times the zero history is still NaN, which is why even the first output is expected to
// be NaN and not only the later ones.
TEST(Biquad, DegenerateQ) {
  struct Row {
    double q;
    FilterKind kind;
    const char* why;
  };
  const Row rows[] = {
      {0.0, FilterKind::Lowpass, "q 0 is -inf dB: A = 0, alpha = +inf"},
      {0.0, FilterKind::Highpass, "same for high-pass"},
      {-1.0, FilterKind::Lowpass, "negative q has no decibel value"},
      {NAN, FilterKind::Highpass, "NaN q"},
      {0.0, FilterKind::Bandpass, "band-pass q 0 divides by zero"},
  };
  const std::vector<float> input{1.0f, 0.5f, -0.25f, 0.0f};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto out = chain(Chain{{440.0, r.q, r.kind}}, input);
    ASSERT_EQ(out.size(), input.size());
    for (float v : out) EXPECT_TRUE(std::isnan(v));
  }
}

TEST(Biquad, TinyOutputsStoredAsSignedZerosWhileRecursionContinues) {
  const FilterSpec spec{100.0, 0.5411961, FilterKind::Lowpass};
  const Coefficients k = coefficients(spec);
  // Chosen so that the response crosses the flush limit: b0 is about 1.7e-4 here, so the first
  // output is near 2^-127.5, just under the smallest normal 2^-126, and later outputs rise above
  // it.
  const float tiny = std::ldexp(1.0f, -115);
  std::vector<float> input(64, 0.0f);
  input[0] = tiny;
  const auto out = chain(Chain{spec}, input);

  // Reference recursion in f64 without flushing.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  bool saw_flush = false;
  bool saw_normal_after_flush = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const double x = input[i];
    // The nesting has to match stage_step exactly, since the normal outputs are compared without a
    // tolerance.
    const double y = std::fma(k.a2, y2, std::fma(k.a1, y1, std::fma(k.b0, x, std::fma(k.b2, x2, k.b1 * x1))));
    const float o = static_cast<float>(y);
    if (std::fabs(o) < 0x1p-126f) {
      EXPECT_EQ(out[i], 0.0f) << i;
      // The comparison with 0.0f above accepts -0.0f as well, so the sign needs a check of its
      // own.
      EXPECT_EQ(std::signbit(out[i]), std::signbit(o)) << i;
      saw_flush = true;
    } else {
      EXPECT_EQ(out[i], o) << i;
      if (saw_flush) saw_normal_after_flush = true;
    }
    x2 = x1, x1 = x, y2 = y1, y1 = y;
  }
  EXPECT_TRUE(saw_flush);
  EXPECT_TRUE(saw_normal_after_flush) << "the unflushed state must carry the response on";
}

TEST(Biquad, ChainShapes) {
  const std::vector<float> input{0.25f, -1.0f, 3.0f};
  EXPECT_EQ(chain({}, input), input) << "an empty chain copies";
  EXPECT_TRUE(chain(Chain{{100.0, 1.0, FilterKind::Lowpass}}, {}).empty()) << "no samples, no output";

  // Two stages equal one stage run on the other's output.
  const Chain two{{300.0, 0.7, FilterKind::Highpass}, {900.0, 1.2, FilterKind::Lowpass}};
  const auto first = chain(Chain{two[0]}, input);
  // Exact because chain() hands f32 samples from stage to stage and resets the state for each, so
  // cutting the chain in two loses nothing.
  EXPECT_EQ(chain(two, input), chain(Chain{two[1]}, first));
}


// Each lane of a LaneChain holds the bits of its signal run alone, for
// loud, tiny (flushed) and non-finite samples, whatever the block sizes.
TEST(Biquad, LanesGiveEachSignalItsOwnBits) {
  // Several different stages, so that a mix-up between the state slots of two stages would show in
  // the output.
  const Chain stages{{60.0, 0.5411961, FilterKind::Highpass},
                     {60.0, 1.306563, FilterKind::Highpass},
                     {180.0, 0.5411961, FilterKind::Lowpass},
                     {1500.0, 3.0, FilterKind::Bandpass}};
  std::vector<Coefficients> k;
  for (const FilterSpec& spec : stages) k.push_back(coefficients(spec));
  const std::size_t n = 3000;
  std::vector<std::vector<float>> in(LaneChain::lanes, std::vector<float>(n, 0.0f));
  std::uint32_t x = 12345;
  for (std::size_t l = 0; l < in.size(); ++l) {
    for (std::size_t i = 0; i < n; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      // The top 24 bits fit an f32 exactly and map to -1 up to just under 1: 12582912 / 8388608 -
      // 1 = 0.5.
      const float u = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
      in[l][i] = l == 1 ? std::ldexp(u, -118) : u * static_cast<float>(l + 1);  // lane 1 flushes
    }
  }
  // Non-finite values stay in the recursion's state and spoil the rest of their own lane; the
  // other lanes must not notice.
  in[2][700] = std::numeric_limits<float>::infinity();
  in[3][1200] = std::numeric_limits<float>::quiet_NaN();
  in[3][2] = std::ldexp(1.0f, -140);  // subnormal input

  const struct {
    std::string why;
    // Sizes are in samples per lane and must add up to n: 1 + 7 + 992 + 1000 + 1000 = 3000.
    std::vector<std::size_t> blocks;
  } runs[] = {{"one block", {n}}, {"uneven blocks", {1, 7, 992, 1000, 1000}}};
  for (const auto& r : runs) {
    // A new object for each run, because the state carries over between calls and would leak from
    // one run into the next.
    LaneChain lanes(k);
    std::vector<float> block;
    std::vector<std::vector<float>> got(in.size());
    std::size_t at = 0;
    for (std::size_t count : r.blocks) {
      block.assign(count * LaneChain::lanes, 0.0f);
      for (std::size_t i = 0; i < count; ++i)
        for (std::size_t l = 0; l < in.size(); ++l) block[i * LaneChain::lanes + l] = in[l][at + i];
      lanes.run(block);
      for (std::size_t i = 0; i < count; ++i)
        for (std::size_t l = 0; l < in.size(); ++l) got[l].push_back(block[i * LaneChain::lanes + l]);
      at += count;
    }
    ASSERT_EQ(at, n) << r.why;
    for (std::size_t l = 0; l < in.size(); ++l) {
      std::vector<float> alone = in[l];
      for (const Coefficients& c : k) filter_in_place(c, alone);
      // Counting the differing samples gives one failure line per lane instead of thousands.
      // Comparing bits also lets equal NaNs count as equal.
      std::size_t differ = 0;
      for (std::size_t i = 0; i < n; ++i)
        differ += std::bit_cast<std::uint32_t>(alone[i]) != std::bit_cast<std::uint32_t>(got[l][i]);
      EXPECT_EQ(differ, 0u) << r.why << ", lane " << l;
    }
  }
}

}  // namespace
}  // namespace qvsound::webaudio
