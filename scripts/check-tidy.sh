#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every translation unit
# of src/ and tools/, in parallel, and fails on any finding. The compile
# commands come from a configured build (CMake writes compile_commands.json);
# nothing needs to be built.
#   scripts/check-tidy.sh [BUILD_DIR]
# BUILD_DIR defaults to build/clang, configured with the clang preset when it
# is not yet. TIDY_JOBS sets how many run at once (default: the cores).
# An intended exception is marked in the code with
#   // NOLINT(check-name): why
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

clang_tidy="${CLANG_TIDY:-clang-tidy}"
if ! command -v "$clang_tidy" >/dev/null; then
  echo "check-tidy: no $clang_tidy; run scripts/setup.sh" >&2
  exit 1
fi

if [ $# -ge 1 ]; then
  build="$(cd "$1" && pwd)"
else
  build="$root/build/clang"
  [ -f "$build/compile_commands.json" ] || cmake --preset clang >/dev/null
fi
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
  echo "check-tidy: no $database; configure that build first" >&2
  exit 1
fi

# The translation units of src/ and tools/ as the build compiles them.
mapfile -t files < <(python3 - "$database" "$root" <<'EOF'
import json, os, sys
database, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] in ("src", "tools") and path not in seen:
        seen.add(path)
        print(path)
EOF
)
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-tidy: $database names no file of src/ or tools/" >&2
  exit 1
fi

jobs="${TIDY_JOBS:-$(nproc)}"
log="$(mktemp "${TMPDIR:-/tmp}/lumenvista-tidy.XXXXXX")"
trap 'rm -f "$log"' EXIT

# Every finding is an error here, so that clang-tidy itself fails on one;
# a few files per process keep the start-up cost small.
status=0
printf '%s\n' "${files[@]}" |
  xargs -d '\n' -P "$jobs" -n 4 "$clang_tidy" -p "$build" --quiet --warnings-as-errors='*' \
    >"$log" 2>&1 || status=$?

# A finding in a header is reported by every file that includes it: each
# is shown once, with the lines clang-tidy gives beneath it.
finding='^[^ ].*:[0-9]+:[0-9]+: (warning|error|fatal error): '
if [ "$status" -ne 0 ] || grep -qE "$finding" "$log"; then
  if grep -qE "$finding" "$log"; then
    awk -v finding="$finding" '
      $0 ~ finding { show = !seen[$0]++ }
      /^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/ { next }
      /^Suppressed [0-9]+ warnings/ || /^Use -header-filter/ { next }
      /^Error while processing / { show = 0; next }
      show' "$log" >&2
  else
    # clang-tidy itself failed (a bad .clang-tidy, a missing tool).
    cat "$log" >&2
  fi
  echo "check-tidy: findings in the ${#files[@]} files of src/ and tools/ ($clang_tidy)" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} files of src/ and tools/ without findings"
