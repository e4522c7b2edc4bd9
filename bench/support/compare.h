// A path of the library beside its peers, timed in the same rounds.
//
// Each comparison is one benchmark, `compare:<path>`, that first runs the
// project's work and every peer's once and checks that they produced the
// same output (equal, or within the tolerance its check states); a
// difference fails the benchmark and the program's exit status, and
// nothing is timed. Then the project, the peers and a memcpy of the frame
// take turns in rounds, each side running for a share of the round, the
// order rotating from round to round; every round gives a ratio of the
// project's time to the fastest peer's and to the memcpy's. Load that
// comes and goes on a shared machine then moves both sides of a ratio
// together, where times taken minutes apart and divided afterwards do
// not. After the rounds the outputs of every side's last run are checked
// again.
//
// Reported: the benchmark's time is the median of the project's per-frame
// times; counters peer_ms (median of the fastest peer's), ratio with
// ratio_min and ratio_max (over the rounds), memcpy_ms, x_memcpy, and for
// each peer its own median time and ratio; the label names the peer that
// was fastest in most rounds.
//
// Environment: LV_COMPARE_ROUNDS (default 11) and LV_COMPARE_ROUND_MS, the
// time each side gets in a round (default 10).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lv::bench {

struct Side {
  Side() = default;
  Side(std::string n, std::function<void()> r, std::function<void()> p = {})
      : name(std::move(n)), run(std::move(r)), prepare(std::move(p)) {}

  std::string name;
  // One frame's work: the part that is timed.
  std::function<void()> run;
  // Called before each run, untimed (work that belongs to another thread,
  // such as handing over the frame that the run then takes).
  std::function<void()> prepare;
};

struct Comparison {
  Side project;
  std::vector<Side> peers;
  // A copy of the frame's bytes, the floor of any pass over it; empty for
  // none.
  std::function<void()> memcpy;
  // After one run of the project and of every peer: empty when their
  // outputs agree, else what differs. Every comparison has one.
  std::function<std::string()> check;
  // The threads the sides use at most: with more than one, a short pause
  // between sides lets the last side's threads go idle before the next
  // side starts.
  int threads = 1;
};

// Registers `compare:<path>`, whose `make` builds the sides (and whatever
// they share) when the benchmark runs. A `make` that cannot build them
// returns a comparison without a project and sets `why`.
using MakeComparison = std::function<Comparison(std::string* why)>;
void RegisterComparison(const std::string& path, MakeComparison make);

// Whether any comparison of this run found its outputs to differ: the
// program's exit status says so.
bool ComparisonsFailed();

// Empty when a and b agree byte for byte within `tolerance`; else how many
// bytes differ by more, by how much at most, and where the first is.
std::string CompareBytes(const uint8_t* a, const uint8_t* b, size_t size, int tolerance,
                         const std::string& what);

// A memcpy of `bytes` between two buffers of its own: the comparison's
// floor.
std::function<void()> FrameMemcpy(size_t bytes);

// The largest difference between bytes of a and b.
int MaxDifference(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace lv::bench
