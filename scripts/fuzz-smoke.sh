#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz preset briefly, two at a time:
# FUZZ_SECONDS each (default 30), over a copy of its seed corpus in a
# scratch directory, so that the work tree stays as it was. A finding
# fails the script and keeps its scratch directory with the crash input.
#   cmake --preset fuzz && cmake --build --preset fuzz && scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-30}"
manifest="build/fuzz/fuzz/targets.txt"
if [ ! -s "$manifest" ]; then
  echo "fuzz-smoke: no $manifest; build the fuzz preset first" >&2
  exit 1
fi
scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumenvista-fuzz-XXXXXX")"

# One target: its corpus copied, libFuzzer's files (crash-*, timeout-*)
# kept in the target's own directory.
# A target's longest input is libFuzzer's default (the largest seed, or 4096
# bytes) unless the manifest names one: the MJPG decoder's is camera-sized.
run_one() {
  local target="$1" corpus="$2" max_len="$3" seconds="$4" scratch="$5"
  local name dir
  local -a options=()
  name="$(basename "$target")"
  dir="$scratch/$name"
  mkdir -p "$dir/corpus"
  cp -R "$corpus/." "$dir/corpus/"
  if [ "$max_len" != 0 ]; then options+=("-max_len=$max_len"); fi
  if (cd "$dir" && "$target" -max_total_time="$seconds" -timeout=10 "${options[@]}" \
        -artifact_prefix="$dir/" -print_final_stats=1 corpus >"$dir/log" 2>&1); then
    echo "fuzz-smoke: $name: $(grep -E '^#[0-9]+.*DONE' "$dir/log" | tail -n 1)"
  else
    echo "fuzz-smoke: $name FAILED; log and input in $dir" >&2
    tail -n 30 "$dir/log" >&2
    return 1
  fi
}
export -f run_one

status=0
xargs -P 2 -L 1 bash -c 'run_one "$0" "$1" "$2" "$3" "$4"' < <(
  while read -r target corpus max_len; do
    echo "$target $corpus ${max_len:-0} $seconds $scratch"
  done <"$manifest"
) || status=1

if [ "$status" -eq 0 ]; then
  rm -rf "$scratch"
else
  echo "fuzz-smoke: findings kept in $scratch" >&2
fi
exit "$status"
