// The stand-in's queues and the engine queue's event hooks.
#include "plugin/metal/metal_standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qv::metal::standin {
namespace {

// Does not drain, so a caller must first make sure the queue has finished. Gives the queue's lines
// in log order with the "<queue>: " prefix cut off.
std::vector<std::string> lines_of(Log& log, const std::string& queue) {
  std::vector<std::string> out;
  for (const std::string& l : log.lines())
    if (l.rfind(queue + ": ", 0) == 0) out.push_back(l.substr(queue.size() + 2));
  return out;
}

TEST(Standin, EventsOrderTwoQueues) {
  auto log = std::make_shared<Log>();
  Queue host("host", 1, log), raw("engine", 1, log);
  EngineEvents engine(raw, log);
  auto shared = std::make_shared<Event>("shared");

  // The host's earlier work is slow; the engine must still run after it.
  auto early = host.commands("early");
  early->encode_work("early", [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  early->commit();
  auto ready = host.commands("ready");
  ready->encode_signal(shared, 1);
  ready->commit();

  // These stay pending in the engine until submit_buffers takes them, so they have to be added
  // before the submission they belong to.
  engine.add_wait_event(shared, 1);
  engine.add_signal_event(shared, 2);
  std::vector<std::unique_ptr<Commands>> buffers;
  buffers.push_back(engine.begin_command_buffer("frame"));
  buffers.back()->encode_work("frame");
  engine.submit_buffers(std::move(buffers), nullptr);

  auto later = host.commands("later");
  later->encode_wait(shared, 2);
  later->encode_work("late");
  later->commit();
  // One wait is enough for the whole log: this buffer needs shared 2, which the engine signals
  // after its frame, and the frame needs shared 1, which follows the early work.
  later->wait_until_completed();

  const int e = log->find("host: run early"), s1 = log->find("host: signal shared 1"),
            w1 = log->find("engine: waited shared 1"), f = log->find("engine: run frame"),
            s2 = log->find("engine: signal shared 2"), w2 = log->find("host: waited shared 2"),
            l = log->find("host: run late");
  // A missing line gives -1, which would slip through the order checks.
  ASSERT_TRUE(e >= 0 && s1 >= 0 && w1 >= 0 && f >= 0 && s2 >= 0 && w2 >= 0 && l >= 0);
  EXPECT_LT(e, s1);
  EXPECT_LT(s1, w1) << "the engine's wait is met by the host's signal";
  EXPECT_LT(w1, f) << "the waits are committed ahead of the frame";
  EXPECT_LT(f, s2) << "the signals come at the end of the last command buffer";
  EXPECT_LT(s2, w2);
  EXPECT_LT(w2, l) << "the host's later work runs after the engine's";
}

TEST(Standin, StrictModeReleasesTheRelayOncePerSubmission) {
  auto log = std::make_shared<Log>();
  Queue raw("engine", 1, log);
  EngineEvents engine(raw, log);

  engine.submit_buffers({}, nullptr);
  raw.drain();
  EXPECT_TRUE(lines_of(*log, "engine").empty()) << "without waits or relay no wait buffer is committed";

  // Only the next attempt fails, so the second call below shows that a failure leaves nothing
  // behind that stops a retry.
  engine.fail_strict(1);
  auto failed = engine.enable_strict_event_sync();
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(engine.strict());
  ASSERT_TRUE(engine.enable_strict_event_sync().ok());
  ASSERT_TRUE(engine.enable_strict_event_sync().ok()) << "enabling again is harmless";

  for (int i = 0; i < 2; ++i) {
    std::vector<std::unique_ptr<Commands>> buffers;
    // The buffer takes on its relay wait here, but the signal that meets it is committed by
    // submit_buffers, ahead of this buffer. The queue runs in commit order, so the other order
    // would block it forever. Begin and submit therefore alternate: the first round uses relay
    // value 1, the second 2.
    buffers.push_back(engine.begin_command_buffer("frame"));
    buffers.back()->encode_work("frame " + std::to_string(i));
    engine.submit_buffers(std::move(buffers), nullptr);
  }
  raw.drain();
  EXPECT_EQ(lines_of(*log, "engine"),
            (std::vector<std::string>{"signal relay 1", "waited relay 1", "run frame 0", "signal relay 2",
                                      "waited relay 2", "run frame 1"}))
      << "a submission without waits still commits a wait buffer that releases the relay, and each command buffer "
         "waits for the value its submission releases";
}

TEST(Standin, RemovingEvents) {
  auto log = std::make_shared<Log>();
  Queue raw("engine", 1, log);
  EngineEvents engine(raw, log);
  auto a = std::make_shared<Event>("a"), b = std::make_shared<Event>("b");
  EXPECT_FALSE(engine.remove_wait_event(a)) << "nothing pending: nothing removed";
  // Event a is pending twice, with b between, to show that one removal takes both entries and
  // leaves b alone.
  engine.add_wait_event(a, 1);
  engine.add_wait_event(b, 5);
  engine.add_wait_event(a, 2);
  engine.add_signal_event(a, 3);
  // A leftover wait for a would hang the drain below, since a is signalled only at the end of this
  // same submission.
  EXPECT_TRUE(engine.remove_wait_event(a));
  EXPECT_FALSE(engine.remove_wait_event(a));
  // Signalled from the CPU before the submission, so that the wait for b 5 can be met and the
  // drain returns.
  b->signal(5);
  // A submission without command buffers still signals through an extra buffer.
  engine.submit_buffers({}, nullptr);
  raw.drain();
  // Strict mode is off, so no relay lines appear between the wait and the signal.
  EXPECT_EQ(lines_of(*log, "engine"), (std::vector<std::string>{"waited b 5", "signal a 3"}));
  EXPECT_EQ(a->signaled_value(), 3u);
  EXPECT_FALSE(engine.remove_signal_event(a)) << "the submission took the signal";
}

TEST(Standin, RefusedCommandBuffers) {
  auto log = std::make_shared<Log>();
  Queue host("host", 7, log);
  host.refuse_command_buffers(1);
  EXPECT_EQ(host.command_buffer(), nullptr);
  EXPECT_NE(host.command_buffer(), nullptr);
  // A refused request is not counted as given.
  EXPECT_EQ(host.command_buffers_given(), 1);
}

}  // namespace
}  // namespace qv::metal::standin
