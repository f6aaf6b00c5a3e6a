#!/usr/bin/env bash
# Checks the locks: every C++ file of a build's compile database goes through clang 14's
# thread-safety analysis as errors (a syntax-only pass with that build's own flags); no source
# file of the program outside core/ takes a lock the analysis cannot see (std::mutex and its
# guards, Qt's and POSIX locks: core::Mutex and core::MutexLock of core/thread_annotations.h are
# the annotated ones); and every core::Mutex has a member marked GUARDED_BY it.
# Usage: check_thread_safety.sh BUILD_DIR [TREE]: BUILD_DIR configured, so that its
# compile_commands.json exists; TREE by default the tree this script is in.
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/common.sh" && declare -F source_files >/dev/null || exit 1
build=$(realpath -m "${1:?usage: check_thread_safety.sh BUILD_DIR [TREE]}")
cd "${2:-$scripts/..}" || exit 1
sources=$(source_files)
if [ -z "$sources" ]; then
  echo "Thread safety: no C++ file found in $PWD." >&2
  exit 1
fi
bad=0

# The program's own folders; tests, benchmarks and fuzz targets lock as they like.
product='^(core|net|settings|fetch|intake|queue|ui|lists|record|web|config|app|tools)/'
raw='std::(recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b'
raw+='|std::(lock_guard|unique_lock|scoped_lock|shared_lock)\b'
raw+='|\bQ(Recursive)?Mutex(Locker)?\b|\bQReadWriteLock\b|\bpthread_(mutex|rwlock|spinlock)_t\b'

# A core::Mutex that no member names as its guard leaves the analysis nothing to check.
declared='core::Mutex[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*[;{=]'
while IFS= read -r file; do
  [[ "$file" =~ $product ]] || continue
  # core/ holds the annotated wrappers, which are made of the raw locks.
  if [[ "$file" != core/* ]]; then
    while IFS=: read -r line _; do
      echo "$file:$line: a lock the analysis cannot see; use core::Mutex and core::MutexLock" >&2
      bad=1
    done < <(grep -nE "$raw" "$file" | grep -vE '^[0-9]+:[[:space:]]*//')
  fi
  while IFS=: read -r line text; do
    [[ "$text" =~ $declared ]] || continue
    name=${BASH_REMATCH[1]}
    grep -qE "(GUARDED_BY|REQUIRES)\\([^)]*\\b$name\\b" "$file" && continue
    echo "$file:$line: core::Mutex $name guards nothing; mark its members GUARDED_BY($name)" >&2
    bad=1
  done < <(grep -nE 'core::Mutex[[:space:]]+[A-Za-z_]' "$file")
done <<<"$sources"

if ! command -v clang++-14 >/dev/null; then
  echo "Thread safety: clang++-14 is missing (Debian package clang-14)." >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "Thread safety: no $build/compile_commands.json; configure $build first." >&2
  exit 1
fi

SOURCES=$sources python3 - "$PWD" "$build/compile_commands.json" <<'PY' || bad=1
import concurrent.futures, json, os, shlex, subprocess, sys

top, database = sys.argv[1], sys.argv[2]
build = os.path.dirname(os.path.abspath(database))

def clang_command(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    out, skip = ["clang++-14"], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg in ("-c", "-MD", "-MMD") or arg.startswith(("-W", "-O", "-g", "-fsanitize")):
            pass
        else:
            out.append(arg)
    return out + ["-fsyntax-only", "-Wthread-safety", "-Werror"]

def check(entry):
    run = subprocess.run(clang_command(entry), cwd=entry["directory"], capture_output=True,
                         text=True)
    return entry["file"], run.returncode, run.stderr

entries = [e for e in json.load(open(database))
           if os.path.abspath(e["file"]).startswith(top + os.sep)
           and not os.path.abspath(e["file"]).startswith(build + os.sep)]
failed = []
with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
    for file, code, err in pool.map(check, entries):
        if code != 0:
            failed.append(os.path.relpath(file, top))
            sys.stderr.write(err)
for file in failed:
    print(f"{file}: fails clang's thread-safety analysis (see above)", file=sys.stderr)
checked = {os.path.relpath(e["file"], top) for e in entries}
compiled = [f for f in os.environ["SOURCES"].splitlines() if f.endswith((".c", ".cc", ".cpp"))]
left = [f for f in compiled if f not in checked and not f.startswith(("bench/", "fuzz/"))]
for file in left:
    print(f"{file}: no target of {os.path.relpath(build, top)} compiles it, so nothing checks it",
          file=sys.stderr)
print(f"Thread safety: {len(entries) - len(failed)} of {len(entries)} files pass the analysis.")
sys.exit(1 if failed or left else 0)
PY

if [ "$bad" != 0 ]; then
  echo "Thread safety: the locks above fail the check (scripts/check_thread_safety.sh)." >&2
  exit 1
fi
