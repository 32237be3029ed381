/*
 * Runs `node_in` over a small table of its own, whose constructors build `Probe` nodes carrying a
 * number that tells which constructor ran. The table holds `testProbe` twice, so the number, not
 * the id, shows which entry was taken. Each row looks up one id and expects either that number or,
 * for 0, no node.
 */
#include "render/node/registry.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/gpu/gpu_testing.h"

namespace {

using qv::RegistryEntry;

// A stand-in effect for the lookup: answers its id and which constructor made it.
class Probe : public qv::Node {
 public:
  Probe(std::string_view id, int maker) : id_(id), maker_(maker) {}
  std::string_view id() const override { return id_; }
  std::optional<qv::params::KeyList> keys() const override { return qv::params::KeyList{}; }
  qv::Result<void> apply_typed(qv::Gpu&, qv::Frame&, const qv::Target&, const qv::Target&, double,
                               const qv::params::Params&, const qv::StepClock&) override {
    return {};
  }
  int maker() const { return maker_; }

 private:
  // A view, not a copy: the constructors below pass string literals, which outlive every probe.
  std::string_view id_;
  int maker_;
};

std::unique_ptr<qv::Node> make_first(qv::Gpu&) { return std::make_unique<Probe>("testProbe", 1); }
std::unique_ptr<qv::Node> make_second(qv::Gpu&) { return std::make_unique<Probe>("testProbe", 2); }
std::unique_ptr<qv::Node> make_other(qv::Gpu&) { return std::make_unique<Probe>("other", 3); }

class RegistryLookup : public qv::test::GpuTest {};

TEST_F(RegistryLookup, TablesOfTheirOwnUseTheSameWalk) {
  const RegistryEntry table[] = {
      {"other", make_other},
      {"testProbe", make_first},
      {"testProbe", make_second},
      {"unbuilt", nullptr},
  };
  struct Row {
    const char* id;
    int maker;  // 0: nothing
    const char* why;
  } rows[] = {
      {"testProbe", 1, "the first matching entry wins"},
      {"other", 3, "an exact match"},
      {"testprobe", 0, "case matters"},
      {"testProb", 0, "a prefix is no match"},
      {"unbuilt", 0, "an entry without a constructor is absent"},
  };
  for (const Row& r : rows) {
    std::unique_ptr<qv::Node> n = qv::node_in(table, gpu(), r.id);
    if (r.maker == 0) {
      EXPECT_EQ(n, nullptr) << r.why;
      continue;
    }
    // Ends the test on null, since the lines below dereference `n`.
    ASSERT_NE(n, nullptr) << r.why;
    // The cast holds because every constructor in `table` makes a `Probe`.
    EXPECT_EQ(static_cast<Probe&>(*n).maker(), r.maker) << r.why;
    EXPECT_EQ(n->id(), r.id) << r.why;
  }
}

}  // namespace
