#pragma once

// Virtual time for tests: while a VirtualTimeEnvironment lives, the host clock
// (hostClockNanoseconds, MediaHostClock) and every timer of SerialQueue and MainQueue
// read a clock that only the test moves. Moving it runs what falls due, in deadline
// order, each task on the queue that owns it, and waits for the queues to go idle, so a
// test of something that waits (autosave after a pause, reconnect back-off, a dwell, a
// drift controller) takes no real time and sees every step:
//
//   TEST(Autosave, SavesThirtySecondsAfterTheLastEdit) {
//     VirtualTimeEnvironment time;            // installs virtual time
//     SerialQueue queue("fi.quolbaxen.Vorlantic.autosave");
//     Autosave autosave(queue, ...);
//     autosave.edited();
//     time.fastForwardBy(29s);                // every timer due by then has run
//     EXPECT_FALSE(saved());
//     time.fastForwardBy(1s);
//     EXPECT_TRUE(saved());
//   }                                         // real time again
//
// Construct and use it on the main thread: it pumps MainQueue::shared() itself (use it
// instead of MainQueue's runFor and runUntil, whose durations would be virtual too).
// Virtual time starts at the real host time and never goes back. A task that blocks on
// something only the test would do next keeps the environment waiting: go idle first.
// One environment at a time; destroy it after the queues that used it.

#include <chrono>
#include <cstdint>

namespace vorlantic {

class VirtualTimeEnvironment {
 public:
  VirtualTimeEnvironment();
  ~VirtualTimeEnvironment();
  VirtualTimeEnvironment(const VirtualTimeEnvironment&) = delete;
  VirtualTimeEnvironment& operator=(const VirtualTimeEnvironment&) = delete;

  // The virtual host clock in nanoseconds.
  std::uint64_t now() const noexcept;

  // Runs everything ready and due now on every queue, including what those tasks queue,
  // until no queue has work left; the clock stands still.
  void runUntilIdle();
  // Moves the clock forward by duration, stopping at each timer deadline on the way to
  // run what falls due (and what that queues) before going on.
  void fastForwardBy(std::chrono::nanoseconds duration);
  void advance(std::chrono::nanoseconds duration) { fastForwardBy(duration); }
  // The machine sleeps for duration: the continuous clock (continuousClockNanoseconds) moves
  // on while the host clock and every timer on it stand still. Then runs what is ready.
  void suspendFor(std::chrono::nanoseconds duration);
};

}  // namespace vorlantic
