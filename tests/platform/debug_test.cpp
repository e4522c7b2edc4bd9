// Failures reported to the debug output: text made only when the output is
// read, and a failure that repeats with every frame counted, not repeated.
#include "platform/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace lv::test {
namespace {

using Lines = std::vector<std::string>;

using DebugReportTest = SimWorldTest;

// The simulated world's event log, through the library object's platform.
platform::DebugOutput* Debug() {
  return TheLibrary().Platform().debug;
}

// Catches text made (and its cost paid) for an output nobody reads, and a
// report that goes out without its prefix.
TEST_F(DebugReportTest, TextIsMadeOnlyWhenTheOutputIsRead) {
  int made = 0;
  const auto text = [&made] {
    ++made;
    return std::string("step failed");
  };
  platform::ReportFailure(Debug(), text);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(Events({"debug"}), Lines{"debug lumenvista-hd: step failed"});
  sim::Log().SetEnabled(false);
  ASSERT_FALSE(platform::DebugEnabled(Debug()));
  platform::ReportFailure(Debug(), text);
  platform::RepeatedFailure repeated(Debug());
  repeated.Failed(text);
  sim::Log().SetEnabled(true);
  EXPECT_EQ(made, 1);
  // Nothing was counted while nobody read: a success ends no run.
  repeated.Succeeded();
  EXPECT_EQ(Events({"debug"}).size(), 1u);
}

// Catches a per-frame failure that floods the output, or whose repeats go
// unseen: the first of a run whole, the count at every power of ten and
// when the run ends (the step worked enough times in a row, or its stream
// ended), then a new run afresh.
TEST_F(DebugReportTest, ARepeatedFailureIsReportedOnceThenCounted) {
  platform::RepeatedFailure repeated(Debug(), 2);
  int frame = 0;
  const auto fail = [&](int times) {
    for (int i = 0; i < times; ++i) {
      ++frame;
      repeated.Failed([&] { return "frame " + std::to_string(frame) + " not converted"; });
    }
  };
  const auto work = [&](int times) {
    for (int i = 0; i < times; ++i) {
      ++frame;
      repeated.Succeeded();
    }
  };
  fail(1);
  work(2);  // a run of one: nothing to count
  fail(50);
  work(1);  // not yet enough to end the run
  fail(51);
  work(2);
  fail(3);
  repeated.EndRun();
  const std::string p = "debug lumenvista-hd: frame ";
  EXPECT_EQ(
      Events({"debug"}),
      (Lines{p + "1 not converted", p + "4 not converted", p + "4 not converted (10 more so far)",
             p + "4 not converted (100 more so far)", p + "4 not converted (100 more)",
             p + "108 not converted", p + "108 not converted (2 more)"}));
}

// Catches a stream whose every other frame is bad writing a line per bad
// frame: by default a run lasts until the step has worked a hundred times
// in a row.
TEST_F(DebugReportTest, AlternatingFailuresAreOneRun) {
  platform::RepeatedFailure repeated(Debug());
  for (int i = 0; i < 100; ++i) {
    repeated.Failed([] { return std::string("every other frame"); });
    repeated.Succeeded();
  }
  for (int i = 0; i < 98; ++i) repeated.Succeeded();
  const std::string line = "debug lumenvista-hd: every other frame";
  EXPECT_EQ(Events({"debug"}), (Lines{line, line + " (10 more so far)"}));
  repeated.Succeeded();
  EXPECT_EQ(Events({"debug"}).back(), line + " (99 more)");
}

}  // namespace
}  // namespace lv::test
