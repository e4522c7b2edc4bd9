// The benchmark programs' entry: Google Benchmark's, with an exit status
// that fails when a comparison found the project's output and a peer's to
// differ.
#include <benchmark/benchmark.h>

#include "support/compare.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return lv::bench::ComparisonsFailed() ? 1 : 0;
}
