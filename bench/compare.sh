#!/usr/bin/env bash
# The library's paths beside their peers, one line each:
#   path  project_ms  peer_ms  ratio (min-max)  x_memcpy  goal  met|missed  peer
# Each line is one `compare:PATH` benchmark (bench/support/compare.h): it
# first checks that the project and every peer produce the same output
# (equal, or within the tolerance its check states) and fails loudly
# otherwise; then project, peers and a memcpy of the frame run in turns in
# the same rounds. ratio is the median over the rounds of the project's
# time over the fastest peer's in that round, with the smallest and largest
# round; x_memcpy likewise over the memcpy; project_ms and peer_ms are
# medians. A line with workers (@4w) has peers on as many threads (OpenCV's
# setNumThreads, or the peers' own threads for plain loops and TurboJPEG)
# and runs pinned to WORKER_CORES, the others to CORE. The api: lines are
# frames through the API from a camera streaming as fast as it can, on the
# worker cores, their goal in frames taken a second.
#
# usage: bench/compare.sh [--build] [--readme] [BUILD_DIR]
#   BUILD_DIR  default build/bench, from
#              `cmake --preset bench && cmake --build --preset bench`
#   --build    configure and build the bench preset first (BUILD_JOBS
#              at a time, default 6)
#   --readme   also write the table into README.md (between its
#              compare.sh markers), when every line's outputs agreed
# environment: CORE (default 2), WORKER_CORES (default CORE..CORE+3),
#              ROUNDS (default 11), ROUND_MS (each side's share of a round,
#              default 10), API_SECONDS (each frame-rate run, default 2)
# Exit status 1 when any line's outputs differ (nothing of it is timed).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
readme=""
rebuild=""
while [[ ${1:-} == --* ]]; do
  case $1 in
    --readme) readme=$here/../README.md ;;
    --build) rebuild=1 ;;
    *)
      echo "unknown option $1" >&2
      exit 2
      ;;
  esac
  shift
done
if [[ -n $rebuild ]]; then
  (cd "$here/.." && cmake --preset bench >/dev/null &&
    cmake --build --preset bench -j"${BUILD_JOBS:-6}" >/dev/null) || exit 2
fi
build=${1:-$here/../build/bench}
bin=$build/bench
core=${CORE:-2}
workerCores=${WORKER_CORES:-$core-$((core + 3))}
rounds=${ROUNDS:-11}
roundMs=${ROUND_MS:-10}
apiSeconds=${API_SECONDS:-2}
programs=(bench_capture bench_decode bench_imaging bench_writers bench_acquisition bench_mjpg)

if [[ ! -d $bin ]]; then
  echo "no benchmark programs in $bin: build the bench preset first" >&2
  exit 2
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/lv_compare_XXXXXX")
trap 'rm -rf "$out"' EXIT

export LV_COMPARE_ROUNDS=$rounds LV_COMPARE_ROUND_MS=$roundMs
status=0
for program in "${programs[@]}"; do
  [[ -x $bin/$program ]] || continue
  taskset -c "$core" "$bin/$program" --benchmark_filter='^compare:[^@/]*/' \
    --benchmark_format=json >"$out/$program.one.json" 2>"$out/$program.one.err" || status=1
  taskset -c "$workerCores" "$bin/$program" --benchmark_filter='^compare:[^/]*@4w/' \
    --benchmark_format=json >"$out/$program.four.json" 2>"$out/$program.four.err" || status=1
  if [[ $program == bench_acquisition ]]; then
    taskset -c "$workerCores" "$bin/$program" --benchmark_filter=ApiRate \
      --benchmark_min_time="$apiSeconds" --benchmark_format=json \
      >"$out/$program.api.json" 2>"$out/$program.api.err" || status=1
  fi
done
cat "$out"/*.err | grep -a 'OUTPUTS DIFFER' >&2 || true

python3 - "$out" "$core" "$workerCores" "$rounds" "$roundMs" >"$out/table.txt" <<'PY'
import glob, json, os, statistics, sys

out, core, workerCores, rounds, roundMs = sys.argv[1:]

# benchmark name (without its /iterations... suffix) -> its JSON record
found = {}
for path in glob.glob(os.path.join(out, "*.json")):
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    for b in data.get("benchmarks", []):
        name = b["name"].split("/iterations:")[0]
        found[name] = b

def cpu():
    info = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if ":" in line:
                    key, _, value = line.partition(":")
                    info.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    flags = set(info.get("flags", "").split())
    name = info.get("model name", "unknown processor")
    family, model = info.get("cpu family", "?"), info.get("model", "?")
    zen = {"23": "Zen or Zen 2", "25": "Zen 3 or Zen 4", "26": "Zen 5"}
    core_name = zen.get(family) if info.get("vendor_id") == "AuthenticAMD" else None
    detail = f"family {family} model {model}" + (f", {core_name}" if core_name else "")
    wide = [f for f in ("avx512f", "avx512bw", "avx512vl", "avx512vbmi") if f in flags]
    vectors = ("AVX-512 " + "/".join(f[6:].upper() for f in wide)) if wide else (
        "AVX2" if "avx2" in flags else "no AVX2")
    # The library's AVX-512 level: without all of these it runs its AVX2 paths.
    level = {"avx512f", "avx512bw", "avx512dq", "avx512vl", "avx512vbmi", "avx512_vnni"}
    return f"{name} ({detail}), {vectors}", level <= flags

processor, avx512 = cpu()

# path, goal (kind, limit) or None
yuvGoal = ("x_memcpy", 1.5 if avx512 else 2.0)
lines = [
    ("yuy2->bgr", yuvGoal),
    ("uyvy->bgr", yuvGoal),
    ("yuy2->bgr:avx2", ("x_memcpy", 2.0)),
    ("yuy2->bgr@4w", None),
    ("decode:defaults", ("x_memcpy", 5.0)),
    ("decode:defaults@4w", ("x_memcpy", 2.5)),
    ("decode:gamma+stretch", ("ratio", 0.5)),
    ("decode:gamma+stretch@4w", None),
    ("decode:gamma+stretch+flat", None),
    ("decode:gamma+stretch+flat@4w", None),
    ("resize:3264x1836", ("ratio", 1.0)),
    ("resize@4w", None),
    ("tiff:write", ("ratio", 1.1)),
    ("bmp:write", ("ratio", 1.1)),
    ("png:write", ("ratio", 1.0)),
    ("jpeg:write", ("ratio", 1.0)),
    ("getrawdata:rgb24", None),
    ("getrawdata:yuy2", None),
    ("getrawdata:yuy2@4w", None),
    ("getrawdata:mjpg", None),
    ("frame:yuy2", ("ms", 0.8)),
    ("frame:yuy2@4w", ("ms", 0.5)),
    ("mjpg:422", ("ratio", 0.6)),
    ("mjpg:420", ("ratio", 1.0)),
    ("mjpg:restart", ("ratio", 1.0)),
    ("mjpg:restart@4w", None),
]
api = [
    ("api:waits-on", "BM_ApiRate_Yuy2/waits:1/workers:1/real_time", None),
    ("api:waits-off", "BM_ApiRate_Yuy2/waits:0/workers:1/real_time", 120),
    ("api:waits-off@4w", "BM_ApiRate_Yuy2/waits:0/workers:4/real_time", 120),
]

def fmt(value, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f}"

print(f"# {processor}; one core ({core}), @4w and api: lines on {workerCores};")
print(f"# 1920 x 1080; {rounds} rounds, each side {roundMs} ms a round")
print(f"{'path':<29}{'project_ms':>11}{'peer_ms':>9}{'ratio':>7} {'(min-max)':<12}"
      f"{'x_memcpy':>8}  {'goal':<15}{'result':<8}peer")
for path, goal in lines:
    b = found.get("compare:" + path)
    if b is None:
        print(f"{path:<29}{'not run':>11}")
        continue
    if b.get("error_occurred"):
        message = b.get("error_message", "")
        result = "FAILED" if "OUTPUTS DIFFER" in message else "skipped"
        print(f"{path:<29}{'-':>11}{'-':>9}{'-':>7} {'':<12}{'-':>8}  {'-':<15}{result:<8}"
              f"{message.split(': ', 1)[-1]}")
        continue
    p = b["real_time"]  # milliseconds
    q = b.get("peer_ms")
    ratio = b.get("ratio")
    x = b.get("x_memcpy")
    span = (f"({b['ratio_min']:.2f}-{b['ratio_max']:.2f})" if ratio is not None else "")
    goalText, result = "-", "-"
    if goal is not None:
        kind, limit = goal
        value = {"x_memcpy": x, "ratio": ratio, "ms": p}[kind]
        goalText = f"{kind}<={limit:g}"
        result = "n/a" if value is None else ("met" if value <= limit else "missed")
    peer = b.get("label", "") or "none"
    print(f"{path:<29}{fmt(p, 3):>11}{fmt(q, 3):>9}{fmt(ratio):>7} {span:<12}{fmt(x, 1):>8}  "
          f"{goalText:<15}{result:<8}{peer}")
for path, name, goal in api:
    b = found.get(name)
    fps = b.get("fps") if b and not b.get("error_occurred") else None
    p = 1000.0 / fps if fps else None
    goalText, result = f"({fps:.0f} fps)" if fps else "-", "-"
    if goal is not None:
        goalText = f"fps>={goal:g}" + (f" ({fps:.0f})" if fps else "")
        result = "n/a" if fps is None else ("met" if fps >= goal else "missed")
    print(f"{path:<29}{fmt(p, 3):>11}{'none':>9}{'-':>7} {'':<12}{'-':>8}  {goalText:<15}{result:<8}"
          "none")
PY
cat "$out/table.txt"

if [[ -n $readme ]]; then
  if [[ $status -ne 0 ]]; then
    echo "README.md not written: a line's outputs differ" >&2
  else
    python3 - "$readme" "$out/table.txt" <<'PY'
import sys
readme, table = sys.argv[1:]
text = open(readme).read()
begin, end = "<!-- compare.sh: begin -->", "<!-- compare.sh: end -->"
if begin not in text or end not in text:
    sys.exit("README.md has no compare.sh markers")
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
with open(readme, "w") as f:
    f.write(head + begin + "\n```\n" + open(table).read() + "```\n" + end + tail)
PY
    echo "README.md: table written" >&2
  fi
fi
exit "$status"
