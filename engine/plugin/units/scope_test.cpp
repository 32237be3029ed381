/*
 * Checks that GPU errors raised inside a unit's body become that unit's failure and do not reach
 * the next unit. The bodies raise errors on the rig's device, by injection or with a refused
 * buffer, and several units run one after another on the same context, so a scope left open or an
 * error left over would show in a later one. Body values, body failures and exceptions are then
 * followed through `run_scoped` in turn.
 */
#include "plugin/units/scope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "plugin/io/io_test_rig.h"

namespace qv {
namespace {

class ScopeTest : public test::IoRig {
 protected:
  void inject(WGPUErrorType type, const char* text) { wgpuDeviceInjectError(gpu().device(), type, wgpu_text(text)); }
  // A buffer descriptor the library refuses: mapped for reading and writing at once.
  void bad_buffer() {
    WGPUBufferDescriptor d{};
    d.label = wgpu_text("test.bad");
    d.size = 16;
    d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite;
    // WebGPU hands back a buffer object even for a refused descriptor, so the handle goes into a
    // temporary wrapper that ends with this statement.
    wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &d));
  }
};

// The library lets tests inject only validation and out-of-memory errors, so
// the choice between the two scopes is checked on its own.
TEST(UnitError, InternalWinsOverValidation) {
  struct Row {
    const char* why;
    std::optional<std::string> internal, validation, expect;
  };
  const Row rows[] = {
      {"nothing caught", std::nullopt, std::nullopt, std::nullopt},
      {"validation only", std::nullopt, "v", "v"},
      {"internal only", "i", std::nullopt, "i"},
      {"both: the internal error", "i", "v", "i"},
  };
  for (const Row& r : rows) EXPECT_EQ(unit_error(r.internal, r.validation), r.expect) << r.why;
}

TEST_F(ScopeTest, ErrorsBecomeTheUnitsTextAndTheContextStaysUsable) {
  struct Row {
    const char* why;
    std::function<void()> body;
    const char* expect;  // null: success
  };
  const Row rows[] = {
      {"a clean body", [] {}, nullptr},
      {"one validation error", [&] { inject(WGPUErrorType_Validation, "first"); }, "first"},
      {"two validation errors: the first", [&] {
         inject(WGPUErrorType_Validation, "first");
         inject(WGPUErrorType_Validation, "second");
       }, "first"},
      {"out of memory fails the unit", [&] { inject(WGPUErrorType_OutOfMemory, "oom"); }, "Out of Memory"},
      {"a real validation error of the library", [&] { bad_buffer(); }, ""},
      {"a clean body after all that", [] {}, nullptr},
  };
  // The order of the rows matters: the clean body comes last to show that nothing from the failing
  // rows is still pending.
  for (const Row& r : rows) {
    Result<void> got = run_scoped(gpu(), r.body);
    if (r.expect == nullptr) {
      EXPECT_TRUE(got.ok()) << r.why << ": " << (got.ok() ? "" : got.message());
      continue;
    }
    ASSERT_FALSE(got.ok()) << r.why;
    EXPECT_EQ(got.error().kind, ErrorKind::gpu) << r.why;
    // The first character picks the check: a row with a text needs the message to start with it, a
    // row with an empty one only needs some message. `rfind` from position 0 can match only at the
    // start, which makes it a prefix test.
    if (*r.expect) {
      // The library's own text, unchanged (it appends where it was raised).
      EXPECT_EQ(got.message().rfind(r.expect, 0), 0u) << r.why << ": " << got.message();
    } else {
      EXPECT_FALSE(got.message().empty()) << r.why;
    }
  }
}

TEST_F(ScopeTest, BodyValuesAndFailures) {
  // A plain int takes the last branch of `run_scoped` and comes back as `Result<int>`; the bodies
  // below already return `Result<int>` and are not wrapped a second time.
  auto value = run_scoped(gpu(), [] { return 7; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);

  auto own = run_scoped(gpu(), []() -> Result<int> { return make_error(ErrorKind::invalid, "the body's text"); });
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.message(), "the body's text");

  // The scopes close after the body has returned, so the body's own failure exists first and is
  // then dropped in favour of the captured error.
  auto replaced = run_scoped(gpu(), [&]() -> Result<int> {
    inject(WGPUErrorType_Validation, "the GPU's text");
    return make_error(ErrorKind::invalid, "the body's text");
  });
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.message().rfind("the GPU's text", 0), 0u) << "a GPU error replaces the body's failure";
}

TEST_F(ScopeTest, AFaultPopsTheScopesAndTravelsOn) {
  EXPECT_THROW(run_scoped(gpu(), [&] {
                 inject(WGPUErrorType_Validation, "discarded");
                 // The throw leaves before `close()` is reached, so the scopes are popped by the
                 // destructor of `scopes` while the stack unwinds.
                 throw std::runtime_error("fault");
               }),
               std::runtime_error);
  // The scopes were popped: the next unit sees only its own errors.
  auto next = run_scoped(gpu(), [] {});
  EXPECT_TRUE(next.ok()) << next.message();
}

}  // namespace
}  // namespace qv
