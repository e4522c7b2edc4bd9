#!/usr/bin/env bash
# Checks that every C and C++ source the project keeps is formatted as
# .clang-format says, and lists the files that are not. Changes nothing:
# `clang-format -i FILE` formats one.
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: no $clang_format; run scripts/setup.sh" >&2
  exit 1
fi

# The files git keeps, so that build directories and scratch files are
# never looked at.
mapfile -t files < <(git ls-files -- src include tools tests bench fuzz examples |
  grep -E '\.(c|cc|cpp|h|hpp)$')
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no sources found" >&2
  exit 1
fi

# One run over all of them; each spot that differs is reported as
# "FILE:LINE:COL: error: ... [-Wclang-format-violations]".
status=0
report="$("$clang_format" --dry-run --Werror "${files[@]}" 2>&1)" || status=$?
if [ "$status" -ne 0 ]; then
  mapfile -t differ < <(printf '%s\n' "$report" |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*\[-Wclang-format-violations\]$/\1/p' | sort -u)
  if [ "${#differ[@]}" -eq 0 ]; then
    # Not a difference but a failure of clang-format itself (a bad
    # .clang-format, an unreadable file): show what it said.
    printf '%s\n' "$report" >&2
    echo "check-format: $clang_format failed" >&2
    exit 1
  fi
  echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format" \
    "($("$clang_format" --version | sed 's/.*version \([0-9.]*\).*/\1/')):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  echo "check-format: clang-format -i FILE... formats them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
