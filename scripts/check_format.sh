#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format 14 makes of it with the
# checked-in .clang-format, and names each such file. One pinned version, so that the verdict
# does not drift with the machine; `clang-format-14 -i FILE` mends a file.
# Usage: check_format.sh [TREE] (default: the tree this script is in).
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/common.sh" && declare -F source_files >/dev/null || exit 1
cd "${1:-$scripts/..}" || exit 1

format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "Format: $format is missing (Debian package clang-format-14)." >&2
  exit 1
fi

files=$(source_files)
if [ -z "$files" ]; then
  echo "Format: no C++ file found in $PWD." >&2
  exit 1
fi
report=$(xargs -d '\n' -n 16 -P "$(nproc)" \
           "$format" --style=file --dry-run --Werror 2>&1 >/dev/null <<<"$files")
rc=$?
if [ "$rc" -ne 0 ] || [ -n "$report" ]; then
  mapfile -t bad < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning):' <<<"$report" |
                       cut -d: -f1 | sort -u)
  if [ ${#bad[@]} -eq 0 ]; then
    echo "$report" >&2
    echo "Format: $format failed (exit $rc)." >&2
    exit 1
  fi
  for file in "${bad[@]}"; do
    echo "$file: not formatted as .clang-format says, first at:" >&2
    grep -m 3 -E "^$file:[0-9]+:[0-9]+: " <<<"$report" | sed 's/: error: .*//; s/^/  /' >&2
  done
  echo "Format: ${#bad[@]} file(s) to mend with: $format -i FILE" >&2
  exit 1
fi
echo "Format: every C++ file is formatted as .clang-format says."
