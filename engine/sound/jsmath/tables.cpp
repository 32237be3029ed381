// The exp, log and reciprocal tables, built once at first use. Entries are
// what this construction yields, not the nearest double-doubles.
#include <cmath>

#include "sound/jsmath/double_double.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound::jsmath::chrome {

namespace {

using dd::DD;

constexpr DD INV_47{dd::bits(0x3f95c9882b931057ull), dd::bits(0x3c2310572620ae4cull)};

// 1/h as a double-double, from the rounded reciprocal and its residual.
DD inverse(double h) {
  const double w = 1.0 / h;
  const double wh = w * h;
  return dd::quick_two_sum(w, ((1.0 - wh) - std::fma(w, h, -wh)) / h);
}

DD exp_entry(int j) {
  const double a = static_cast<double>(j) / 64.0;
  const DD pr = dd::two_prod(a, dd::LN2_HI);
  const double t = (a * dd::LN2_MID) + pr.lo;
  const DD bu = dd::quick_two_sum(pr.hi, t);
  DD cf = dd::two_sum(bu.hi, a * dd::LN2_LO);
  cf.lo = cf.lo + bu.lo;
  const DD x = dd::quick_two_sum(cf.hi, cf.lo);  // a * ln 2

  const double k = dd::round_half_away(x.hi * dd::LOG2E.hi);
  DD r = dd::sub(x, dd::two_prod(k, dd::LN2_HI));
  r = dd::sub(r, dd::two_prod(k, dd::LN2_MID));
  r = dd::add(r, {-dd::LN2_LO * k, 0.0});

  DD e{1.0, 0.0};
  for (int n = 27; n >= 1; --n) e = dd::add(dd::div_d(dd::mul(r, e), static_cast<double>(n)), {1.0, 0.0});
  const int ki = static_cast<int>(k);  // 0 or 1
  return {std::ldexp(e.hi, ki), std::ldexp(e.lo, ki)};
}

// ln c as a double-double, by the long series.
DD ln_of(double c) {
  const dd::Split sp = dd::split(c);
  const double m = sp.m;
  const DD s = dd::div({m - 1.0, 0.0}, dd::two_sum(m, 1.0));
  const DD z = dd::mul(s, s);
  DD poly = INV_47;
  for (int h = 45; h >= 1; h -= 2) poly = dd::add(dd::mul(z, poly), inverse(static_cast<double>(h)));
  const DD q = dd::mul({2.0 * s.hi, 2.0 * s.lo}, poly);
  return dd::add(dd::k_ln2(sp.e), q);
}

}  // namespace

Tables build_tables() {
  Tables t;
  for (int j = 0; j < 64; ++j) t.exp[static_cast<std::size_t>(j)] = exp_entry(j);
  for (int j = 0; j < 91; ++j) {
    const auto i = static_cast<std::size_t>(j);
    if (j == 37) {
      t.reciprocal[i] = 1.0;
      t.log[i] = {0.0, 0.0};
      continue;
    }
    const double c = 1.0 / ((static_cast<double>(j - 37) * 0.0078125) + 1.0);
    t.reciprocal[i] = c;
    const DD e = ln_of(c);
    t.log[i] = {-e.hi, -e.lo};
  }
  return t;
}

namespace tables {

const Tables& LazyTables::get() const {
  // Built once under the static-initialisation guard; read without locking after.
  static const Tables built = build_tables();
  return built;
}

}  // namespace tables

}  // namespace qvsound::jsmath::chrome
