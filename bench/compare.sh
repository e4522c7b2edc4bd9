#!/usr/bin/env bash
# The library's paths beside their peers, one line each:
#   path  project_ms  peer_ms  ratio  x_memcpy  goal  met|missed
# ratio is project / peer, x_memcpy project / a memcpy of the frame timed in
# the same program run; a path nothing else does has the peer "none". Every
# program runs pinned to one core, and the benchmarks with 4 workers (and
# 4-thread peers) again pinned to 4 cores; the frame rates through the API
# (the application's thread beside the camera's streaming thread) run on
# the 4 cores too, and their goal is in frames a second. The programs take
# turns and the whole round is repeated, each figure being the median of
# its rounds.
#
# usage: bench/compare.sh [BUILD_DIR]   (default build/bench, from
#        `cmake --preset bench && cmake --build --preset bench`)
# environment: CORE (default 2), WORKER_CORES (default CORE..CORE+3),
#              ROUNDS (default 5), MIN_TIME (seconds per benchmark, 0.2)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
bin=$build/bench
core=${CORE:-2}
workerCores=${WORKER_CORES:-$core-$((core + 3))}
rounds=${ROUNDS:-5}
minTime=${MIN_TIME:-0.2}
programs=(bench_capture bench_decode bench_imaging bench_writers bench_acquisition bench_mjpg)

if [[ ! -d $bin ]]; then
  echo "no benchmark programs in $bin: build the bench preset first" >&2
  exit 2
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/lv_compare_XXXXXX")
trap 'rm -rf "$out"' EXIT

# One core: everything but the 4-worker runs, the plain paths kept for
# tests of exactness and the slowest fallbacks, and the rates through the
# API.
oneCore='-(/4/|scalar|Scalar|Sse2|Path/|ApiRate)'
# Four cores: the 4-worker runs, with the memcpy of their program.
fourCores='(/4/|Memcpy|FrameCopy)'
# The rates through the API, on the four cores.
apiRates='ApiRate'

for ((round = 1; round <= rounds; ++round)); do
  for program in "${programs[@]}"; do
    [[ -x $bin/$program ]] || continue
    taskset -c "$core" "$bin/$program" --benchmark_filter="$oneCore" \
      --benchmark_min_time="$minTime" --benchmark_format=json \
      >"$out/$program.one.$round.json" 2>/dev/null || true
    taskset -c "$workerCores" "$bin/$program" --benchmark_filter="$fourCores" \
      --benchmark_min_time="$minTime" --benchmark_format=json \
      >"$out/$program.four.$round.json" 2>/dev/null || true
    if [[ $program == bench_acquisition ]]; then
      taskset -c "$workerCores" "$bin/$program" --benchmark_filter="$apiRates" \
        --benchmark_min_time="$minTime" --benchmark_format=json \
        >"$out/$program.api.$round.json" 2>/dev/null || true
    fi
  done
done

python3 - "$out" <<'PY'
import glob, json, os, statistics, sys

out = sys.argv[1]
# (program, run) -> benchmark name -> list of milliseconds over the rounds
times = {}
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
for path in glob.glob(os.path.join(out, "*.json")):
    program, run, _, _ = os.path.basename(path).split(".")
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        ms = b["real_time"] * scale[b.get("time_unit", "ns")]
        times.setdefault((program, run), {}).setdefault(b["name"], []).append(ms)

def median(program, run, name):
    values = times.get((program, run), {}).get(name)
    return statistics.median(values) if values else None

# path, program, run, project, peer, memcpy, goal (kind, limit); a peer of
# NONE: nothing else does this work.
F, W, A = "one", "four", "api"
NONE = "none"
lines = [
    ("yuy2->bgr", "bench_capture", F, "BM_Yuy2ToBgr", "BM_OpenCvYuy2ToBgrFlip",
     "BM_MemcpyOutput", ("x_memcpy", 2.0)),
    ("uyvy->bgr", "bench_capture", F, "BM_UyvyToBgr", "BM_OpenCvUyvyToBgrFlip",
     "BM_MemcpyOutput", ("x_memcpy", 2.0)),
    ("yuy2->bgr@4w", "bench_capture", W, "BM_Yuy2ToBgrWorkers/4/real_time",
     "BM_OpenCvYuy2ToBgrFlipThreads/4/real_time", "BM_MemcpyOutput", None),
    ("decode:defaults", "bench_decode", F, "BM_Decode_Defaults/1/real_time",
     "BM_OpenCv_Defaults", "BM_Memcpy", ("x_memcpy", 8.0)),
    ("decode:defaults@4w", "bench_decode", W, "BM_Decode_Defaults/4/real_time",
     ("one", "BM_OpenCv_Defaults"), "BM_Memcpy", ("x_memcpy", 4.0)),
    ("decode:gamma+stretch", "bench_decode", F, "BM_Decode_GammaAutoStretch/1/real_time",
     "BM_OpenCv_GammaAutoStretch", "BM_Memcpy", ("ms", 4.5)),
    ("decode:gamma+stretch@4w", "bench_decode", W, "BM_Decode_GammaAutoStretch/4/real_time",
     ("one", "BM_OpenCv_GammaAutoStretch"), "BM_Memcpy", None),
    ("decode:gamma+stretch+flat", "bench_decode", F,
     "BM_Decode_GammaAutoStretchFlatField/1/real_time", "BM_OpenCv_GammaAutoStretchFlatField",
     "BM_Memcpy", None),
    ("resize:3264x1836", "bench_imaging", F, "BM_Resize/best", "BM_OpenCvResize/1/real_time",
     "BM_FrameCopy", ("ratio", 1.0)),
    ("resize@4w", "bench_imaging", W, "BM_ResizeWorkers/4/real_time",
     "BM_OpenCvResize/4/real_time", "BM_FrameCopy", None),
    ("tiff:write", "bench_writers", F, "TiffWriter/real_time", "RawFwriteTiff/real_time",
     "Memcpy/real_time", ("ratio", 1.1)),
    ("bmp:write", "bench_writers", F, "BmpWriter/real_time", "RawFwriteBmp/real_time",
     "Memcpy/real_time", None),
    ("png:write", "bench_writers", F, "PngWriter/real_time", "PlainLibpng/real_time",
     "Memcpy/real_time", None),
    ("jpeg:write", "bench_writers", F, "JpegWriter/real_time", "PlainLibjpeg/real_time",
     "Memcpy/real_time", None),
    ("getrawdata:rgb24", "bench_acquisition", F, "BM_GetRawData_Rgb24/1/real_time",
     "BM_Memcpy", "BM_Memcpy", None),
    ("getrawdata:yuy2", "bench_acquisition", F, "BM_GetRawData_Yuy2/1/real_time",
     "BM_OpenCv_GetRawData_Yuy2/1/real_time", "BM_Memcpy", None),
    ("getrawdata:yuy2@4w", "bench_acquisition", W, "BM_GetRawData_Yuy2/4/real_time",
     "BM_OpenCv_GetRawData_Yuy2/4/real_time", "BM_Memcpy", None),
    ("getrawdata:mjpg", "bench_acquisition", F, "BM_GetRawData_Mjpg/1/real_time",
     "BM_TurboJpeg_GetRawData_Mjpg/real_time", "BM_Memcpy", None),
    ("frame:yuy2", "bench_acquisition", F, "BM_WholeFrame_Yuy2/1/real_time",
     "BM_OpenCv_WholeFrame/1/real_time", "BM_Memcpy", ("ms", 2.5)),
    ("frame:yuy2@4w", "bench_acquisition", W, "BM_WholeFrame_Yuy2/4/real_time",
     "BM_OpenCv_WholeFrame/4/real_time", "BM_Memcpy", ("ms", 1.2)),
    ("mjpg:422", "bench_mjpg", F, "BM_Mjpg422", "BM_PeerLibjpegTurbo422", "BM_Memcpy",
     ("ratio", 1.0)),
    ("mjpg:420", "bench_mjpg", F, "BM_Mjpg420", "BM_PeerLibjpegTurbo420", "BM_Memcpy",
     ("ratio", 1.0)),
    ("mjpg:restart", "bench_mjpg", F, "BM_MjpgRestart", "BM_PeerLibjpegTurboRestart",
     "BM_Memcpy", ("ratio", 1.0)),
    ("api:waits-on", "bench_acquisition", A, "BM_ApiRate_Yuy2/waits:1/workers:1/real_time",
     NONE, None, None),
    ("api:waits-off", "bench_acquisition", A, "BM_ApiRate_Yuy2/waits:0/workers:1/real_time",
     NONE, None, ("fps", 120)),
    ("api:waits-off@4w", "bench_acquisition", A, "BM_ApiRate_Yuy2/waits:0/workers:4/real_time",
     NONE, None, ("fps", 120)),
]

def fmt(value, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f}"

print(f"{'path':<27}{'project_ms':>11}{'peer_ms':>9}{'ratio':>7}{'x_memcpy':>9}  {'goal':<15}result")
for path, program, run, project, peer, memcpy, goal in lines:
    p = median(program, run, project)
    if isinstance(peer, tuple):
        q = median(program, peer[0], peer[1])
    else:
        q = median(program, run, peer) if peer and peer != NONE else None
    m = median(program, run, memcpy) if memcpy else None
    ratio = p / q if p is not None and q else None
    x = p / m if p is not None and m else None
    goalText, result = "-", "-"
    if goal is not None:
        kind, limit = goal
        if kind == "fps":
            value = 1000.0 / p if p else None
            goalText = f"fps>={limit:g}"
            met = value is not None and value >= limit
        else:
            value = {"x_memcpy": x, "ratio": ratio, "ms": p}[kind]
            goalText = f"{kind}<={limit:g}"
            met = value is not None and value <= limit
        if kind == "fps" and value is not None:
            goalText += f" ({value:.0f})"
        result = "n/a" if value is None else ("met" if met else "missed")
    elif run == A and p:
        goalText = f"({1000.0 / p:.0f} fps)"
    peerText = NONE if peer == NONE else fmt(q, 3)
    ratioText = "-" if peer == NONE else fmt(ratio)
    xText = "-" if memcpy is None else fmt(x, 1)
    print(f"{path:<27}{fmt(p, 3):>11}{peerText:>9}{ratioText:>7}{xText:>9}  {goalText:<15}{result}")
PY
