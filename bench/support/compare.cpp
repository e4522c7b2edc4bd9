/*
 * Registers benchmarks that time one side of work against its rivals and turn the timings into
 * counters. A registered benchmark builds its sides only when it runs, calibrates how many runs
 * each needs, then fills a table of seconds per run indexed by side and round. The summary reads
 * that table round by round, so its order must survive until the end. A mismatch in the outputs,
 * before or after timing, sets a process-wide flag that outlives the benchmark and can be queried
 * afterwards.
 */
#include "support/compare.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lv::bench {
namespace {

// Set on a mismatch and not cleared again, so one differing comparison marks the whole run even if
// later ones agree.
std::atomic<bool> failed{false};

// Unset or empty text gives the fallback silently; trailing characters such as "12x", or a value
// outside low to high, give it with a message. A number too big for long is clamped by strtol.
int EnvironmentNumber(const char* name, int fallback, int low, int high) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "%s=%s is not a number from %d to %d; using %d\n", name, text, low, high,
                 fallback);
    return fallback;
  }
  return static_cast<int>(value);
}

// Takes a copy because sorting the caller's vector would break its round order. An even count
// averages the middle two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds of one run of the side, its preparation not counted.
double TimeOnce(const Side& side) {
  if (side.prepare) side.prepare();
  const auto start = std::chrono::steady_clock::now();
  side.run();
  // Makes the compiler treat the run's writes to memory as observed before the clock is read
  // again.
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Fail(benchmark::State& state, const std::string& path, const std::string& why) {
  failed = true;
  const std::string message = "compare:" + path + ": OUTPUTS DIFFER: " + why;
  std::fprintf(stderr, "%s\n", message.c_str());
  state.SkipWithError(message.c_str());
}

void Run(benchmark::State& state, const std::string& path, const MakeComparison& make) {
  std::string why;
  Comparison c = make(&why);
  if (!c.project.run) {
    state.SkipWithError(why.empty() ? "not built" : why.c_str());
    return;
  }
  // The check sees every side's output of one run; without a peer there is
  // nothing to hold the project against.
  if (c.project.prepare) c.project.prepare();
  c.project.run();
  for (const Side& peer : c.peers) {
    if (peer.prepare) peer.prepare();
    peer.run();
  }
  if (!c.peers.empty()) {
    const std::string difference = c.check ? c.check() : std::string("the line has no check");
    if (!difference.empty()) {
      Fail(state, path, difference);
      return;
    }
  }

  // Index 0 is the project, 1 to the peer count are the peers, and the memcpy, if there is one,
  // comes last. The pointers refer into c and copy, so c.peers must not grow from here on.
  std::vector<const Side*> sides{&c.project};
  for (const Side& peer : c.peers) sides.push_back(&peer);
  Side copy{"memcpy", c.memcpy, {}};
  if (c.memcpy) sides.push_back(&copy);

  const int rounds = EnvironmentNumber("LV_COMPARE_ROUNDS", 11, 1, 1000);
  const double share = EnvironmentNumber("LV_COMPARE_ROUND_MS", 10, 1, 10000) * 1e-3;
  // How many runs fill a side's share of a round, from the second of two
  // runs (the first warms the caches and the tables).
  std::vector<int> runs;
  for (const Side* side : sides) {
    TimeOnce(*side);
    // The floor avoids dividing by zero when the clock shows no elapsed time.
    const double once = std::max(TimeOnce(*side), 1e-7);
    // With a 10 ms share, a 3 ms run gives ceil(3.33) = 4 runs; a run longer than the share still
    // happens once.
    runs.push_back(static_cast<int>(std::clamp(std::ceil(share / once), 1.0, 100000.0)));
  }

  // times[side][round]: seconds a run.
  std::vector<std::vector<double>> times(sides.size());
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (size_t k = 0; k < sides.size(); ++k) {
        // With three sides, round 0 goes 0, 1, 2 and round 1 goes 1, 2, 0, so no side keeps the
        // same predecessor position in the order.
        const size_t s = (k + static_cast<size_t>(round)) % sides.size();
        // An untimed run first brings the side's buffers back into the
        // caches that the sides before it took: every side is timed hot.
        TimeOnce(*sides[s]);
        double total = 0;
        for (int i = 0; i < runs[s]; ++i) total += TimeOnce(*sides[s]);
        times[s].push_back(total / runs[s]);
        if (c.threads > 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    state.SetIterationTime(Median(times[0]));
  }
  // The outputs of every side's last run, which must still agree: a side
  // that stopped doing its work halfway (a grab that found no frame, a
  // write that failed) would otherwise have been timed doing less.
  if (!c.peers.empty()) {
    // Called without testing for an empty function: with peers present, a missing check has
    // already ended the run above.
    const std::string difference = c.check();
    if (!difference.empty()) {
      Fail(state, path, "after the rounds: " + difference);
      return;
    }
  }

  const size_t peers = c.peers.size();
  // The 0 is only a placeholder; the index is used only where c.memcpy is set.
  const size_t memcpySide = c.memcpy ? sides.size() - 1 : 0;
  std::vector<double> fastestPeer, ratios, overMemcpy;
  std::vector<int> wins(peers, 0);
  for (int round = 0; round < rounds; ++round) {
    const double project = times[0][round];
    if (peers != 0) {
      // Starts at 1 because side 0 is the project. The strict comparison lets the earlier peer win
      // a tie, and best - 1 turns the side index into a peer index.
      size_t best = 1;
      for (size_t p = 2; p <= peers; ++p) {
        if (times[p][round] < times[best][round]) best = p;
      }
      ++wins[best - 1];
      fastestPeer.push_back(times[best][round]);
      ratios.push_back(project / times[best][round]);
    }
    if (c.memcpy) overMemcpy.push_back(project / times[memcpySide][round]);
  }
  state.counters["rounds"] = rounds;
  if (peers != 0) {
    state.counters["peer_ms"] = Median(fastestPeer) * 1e3;
    // A median of per-round ratios, not a ratio of medians, so it need not equal the reported time
    // divided by peer_ms. Below 1 the project was faster.
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    for (size_t p = 0; p < peers; ++p) {
      std::vector<double> own;
      for (int round = 0; round < rounds; ++round)
        own.push_back(times[0][round] / times[p + 1][round]);
      state.counters["ms:" + c.peers[p].name] = Median(times[p + 1]) * 1e3;
      state.counters["ratio:" + c.peers[p].name] = Median(own);
    }
    const size_t most =
        static_cast<size_t>(std::max_element(wins.begin(), wins.end()) - wins.begin());
    state.SetLabel(c.peers[most].name);
  } else {
    state.SetLabel("no peer built");
  }
  if (c.memcpy) {
    state.counters["memcpy_ms"] = Median(times[memcpySide]) * 1e3;
    state.counters["x_memcpy"] = Median(overMemcpy);
  }
}

}  // namespace

void RegisterComparison(const std::string& path, MakeComparison make) {
  // One iteration is enough because Run does its own repeating, and manual time makes the median
  // it sets the reported figure.
  benchmark::RegisterBenchmark(
      ("compare:" + path).c_str(),
      [path, make = std::move(make)](benchmark::State& state) { Run(state, path, make); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

bool ComparisonsFailed() {
  return failed;
}

std::function<void()> FrameMemcpy(size_t bytes) {
  struct Buffers {
    std::vector<uint8_t> from, to;
  };
  // Shared ownership lets copies of the returned function use the same buffers and keeps them
  // alive as long as any copy exists.
  auto b = std::make_shared<Buffers>();
  b->from.assign(bytes, 1);
  b->to.assign(bytes, 0);
  return [b] {
    std::memcpy(b->to.data(), b->from.data(), b->from.size());
    benchmark::DoNotOptimize(b->to.data());
  };
}

int MaxDifference(const uint8_t* a, const uint8_t* b, size_t size) {
  int most = 0;
  // Bytes are promoted to int before subtracting, so 3 - 250 is -247 and counts as 247 instead of
  // wrapping.
  for (size_t i = 0; i < size; ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// With tolerance 2, bytes 10, 20, 30 against 10, 25, 29 differ by 0, 5, 1: one byte is beyond, by
// 5, at index 1. A size of 0 counts as agreement, so callers compare lengths first.
std::string CompareBytes(const uint8_t* a, const uint8_t* b, size_t size, int tolerance,
                         const std::string& what) {
  size_t beyond = 0, first = 0;
  int most = 0;
  for (size_t i = 0; i < size; ++i) {
    const int d = std::abs(a[i] - b[i]);
    if (d > tolerance) {
      if (beyond++ == 0) first = i;
      most = std::max(most, d);
    }
  }
  if (beyond == 0) return {};
  return what + ": " + std::to_string(beyond) + " of " + std::to_string(size) +
         " bytes differ by more than " + std::to_string(tolerance) + " (up to " +
         std::to_string(most) + "), the first at byte " + std::to_string(first) + " (" +
         std::to_string(a[first]) + " against " + std::to_string(b[first]) + ")";
}

}  // namespace lv::bench
