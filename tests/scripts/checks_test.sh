#!/usr/bin/env bash
# The checks that ./test.sh runs before the build, each over a small tree of its own with faults
# planted: every fault must fail the check with its file (and line), a clean tree must pass.
# Usage: checks_test.sh layers|errors|format|locks
set -uo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

put() {  # put FILE LINES...: a file of the tree
  mkdir -p "$tree/$(dirname "$1")"
  local file=$1
  shift
  printf '%s\n' "$@" >"$tree/$file"
}

expect() {  # expect RC OUTPUT WANTED_RC WANTED_LINES...
  local rc=$1 output=$2 wanted=$3 line
  shift 3
  if [ "$rc" != "$wanted" ]; then
    echo "FAIL: exit $rc, wanted $wanted; output:" && echo "$output"
    failures=$((failures + 1))
  fi
  for line in "$@"; do
    if ! grep -qF -- "$line" <<<"$output"; then
      echo "FAIL: no line with \"$line\" in:" && echo "$output"
      failures=$((failures + 1))
    fi
  done
}

layers() {
  local output rc
  output=$("$scripts/check_layers.sh" "$tree" 2>&1)
  expect $? "$output" 1 "Layers: no C++ file found"
  put core/a.h '#pragma once'
  put core/a.cpp '#include "core/a.h"' '#include "a.h"'
  put queue/s.h '#pragma once' '#include "fetch/f.h"' '#include "core/a.h"'
  put fetch/f.h '#pragma once' '#include "net/n.h"'
  put net/n.h '#pragma once' '#include "core/a.h"'
  put intake/wire.h '#pragma once' '#include "net/n.h"'
  put tools/t.cpp '#include "intake/wire.h"' '#include "settings/k.h"'
  put settings/k.h '#pragma once'
  put tests/fixtures/t.h '#pragma once' '#include "app/m.h"'
  put app/m.h '#pragma once' '#include "queue/s.h"' '#include <vector>'
  output=$("$scripts/check_layers.sh" "$tree" 2>&1)
  expect $? "$output" 1 "docs/architecture.md: missing; its layer table must name app/"
  put docs/architecture.md '| 1 | `core/` | x |' '| 2 | `net/` | x |' '| 2 | `settings/` | x |' \
    '| 3 | `fetch/` | x |' '| 3 | `intake/` | x |' '| 4 | `queue/` | x |' '| 7 | `app/` | x |' \
    '| - | `tools/` | x |' '| - | `tests/` | x |'
  output=$("$scripts/check_layers.sh" "$tree" 2>&1)
  expect $? "$output" 0 "Layers:"
  put ui/w.h '#pragma once' '#include "core/a.h"'
  output=$("$scripts/check_layers.sh" "$tree" 2>&1)
  expect $? "$output" 1 "docs/architecture.md: no row of its layer table names ui/"
  rm "$tree/ui/w.h"

  put core/u.cpp '#include "core/a.h"' '' '#include "tests/fixtures/t.h"'
  put intake/wire.cpp '#include "intake/wire.h"' '#include "queue/s.h"'
  put fetch/f.cpp '#include "fetch/f.h"' '  #  include "intake/wire.h"'
  put net/n.cpp '#include "net/n.h"' '#include "nowhere/x.h"' '#include "settings/k.h"'
  put tools/u.cpp '#include "fetch/f.h"'
  put stray/s.cpp '#include "core/a.h"'
  put queue/t.cpp '#include <queue/s.h>' '#include <app/m.h>' '#include <string>'
  output=$("$scripts/check_layers.sh" "$tree" 2>&1)
  rc=$?
  expect $rc "$output" 1 \
    'core/u.cpp:3: includes "tests/fixtures/t.h"' \
    'intake/wire.cpp:2: includes "queue/s.h", against the layers: queue/ (layer 4) is above intake/' \
    'fetch/f.cpp:2: includes "intake/wire.h", against the layers: intake/ and fetch/ are siblings' \
    'net/n.cpp:2: cannot place "nowhere/x.h"' \
    'net/n.cpp:3: includes "settings/k.h", against the layers: settings/ and net/ are siblings' \
    'tools/u.cpp:1: includes "fetch/f.h"' \
    'stray/s.cpp: not in a layer' \
    'queue/t.cpp:2: includes <app/m.h>, against the layers: app/ (layer 7) is above queue/'
  if grep -qF 'queue/t.cpp:1' <<<"$output" || grep -qF 'queue/t.cpp:3' <<<"$output"; then
    echo "FAIL: an angle include of its own folder or of the system was named:" && echo "$output"
    failures=$((failures + 1))
  fi
}

errors() {
  local output
  output=$("$scripts/check_errors.sh" "$tree" 2>&1)
  expect $? "$output" 1 "Error rule: no C++ file of the program found"
  put net/s.cpp 'int Bind() { return 0; }' 'void f() { try { } catch (...) { } }'
  put fetch/c.cpp 'void g() {' '  try {' '  } catch (const E&) {' '  }' '}'
  put ui/guard.cpp 'void h() { try { } catch (...) { } }'
  put tests/t.cpp '#include "net/socket_test_access.h"' \
    'void t() { try { } catch (...) { } s.AcceptErrno(o); }'
  put bench/b.cpp '#include <net/socket_test_access.h>'
  put net/socket_test_access.cpp '#include "net/socket_test_access.h"'
  put docs/errors.md '| file | catch | throw std:: | why |' '|---|---|---|---|' \
    '| `net/s.cpp` | 1 | 0 | x |' '| `fetch/c.cpp` | 1 | 0 | y |'
  output=$("$scripts/check_errors.sh" "$tree" 2>&1)
  expect $? "$output" 0 "Error rule: every catch"
  put fetch/c.cpp 'void g() {' '  try {' '  } catch (const E&) {' '  }' \
    '  // } catch (const F&) { in a comment' '  throw std::runtime_error("x");' '}'
  put intake/l.cpp 'void l(S& s) {' '  if (s.AcceptErrno(o) != 0) return;' \
    '  net::test_access::Bind(s, a, 1);' \
    '  try { } catch (...) { }' '}'
  put queue/q.cpp 'void q() { RaiseError(10053); }' '// 10054 in a comment' 'int limit = 10000;' \
    'int dns = 11004;'
  put net/socket_error.cpp 'int reset = 10054;'
  put tools/send.cpp '#include "net/socket_test_access.h"'
  put net/resolve.cpp '#include "net/resolve.h"' ' #  include <net/socket_test_access.h>'
  put app/m.cpp '// #include "net/socket_test_access.h" in a comment'
  put settings/s.h 'bool TryThing(int x);' 'core::Answer<> TryOther();' '  if (x.TryThing(1)) return;' \
    'KeyAnswer TryKey(Key& k);' '  std::optional<int> Socket::TryMaybe() const;' \
    '  return TryOther();' '  const core::Answer<> done = TryOther();'
  output=$("$scripts/check_errors.sh" "$tree" 2>&1)
  expect $? "$output" 1 \
    'fetch/c.cpp:6: throw std:: not listed in docs/errors.md' \
    'intake/l.cpp:2: calls an errno-returning member of the socket layer outside net/' \
    'intake/l.cpp:3: calls an errno-returning member' \
    'intake/l.cpp:4: catch not listed in docs/errors.md' \
    'queue/q.cpp:1: a bare Windows Sockets number' 'queue/q.cpp:4: a bare Windows Sockets number' \
    'tools/send.cpp:1: includes net/socket_test_access.h' \
    'net/resolve.cpp:2: includes net/socket_test_access.h' \
    'settings/s.h:1: a Try function that does not answer core::Answer' \
    'settings/s.h:5: a Try function that does not answer core::Answer'
  if grep -qE 'fetch/c.cpp:5|ui/guard|tests/t.cpp|bench/b|net/s.cpp|queue/q.cpp:[23]|socket_error.cpp|socket_test_access.cpp|app/m.cpp|settings/s.h:[234678]' <<<"$output"; then
    echo "FAIL: a comment, ui/, tests/, bench/, net/ or a number of another kind was named:" && echo "$output"
    failures=$((failures + 1))
  fi
  put docs/errors.md '| `net/s.cpp` | 1 | 0 | x |' '| `fetch/c.cpp` | 1 | 1 | y |' \
    '| `intake/l.cpp` | 1 | 0 | z |' '| `queue/gone.cpp` | 1 | 0 | w |'
  put intake/l.cpp 'void l() {' '  try { } catch (...) { }' '}'
  output=$("$scripts/check_errors.sh" "$tree" 2>&1)
  expect $? "$output" 1 "docs/errors.md: lists queue/gone.cpp, which is not a source file"
}

format() {
  cp "$scripts/../.clang-format" "$tree/"
  local output
  output=$("$scripts/check_format.sh" "$tree" 2>&1)
  expect $? "$output" 1 "Format: no C++ file found"
  put core/good.cpp 'int Good() {' '  return 1;' '}'
  output=$("$scripts/check_format.sh" "$tree" 2>&1)
  expect $? "$output" 0 "Format: every C++ file"
  put core/bad.cpp 'int  Bad() { return 1; }'
  put net/bad.h '#pragma once' 'int Worse( );'
  output=$("$scripts/check_format.sh" "$tree" 2>&1)
  expect $? "$output" 1 "core/bad.cpp: not formatted" "net/bad.h: not formatted"
}

locks() {
  mkdir -p "$tree/core" "$tree/build"
  cp "$scripts/../core/thread_annotations.h" "$tree/core/"
  local body=('#include "core/thread_annotations.h"' 'class Counter {' ' public:'
              '  int Get() {' '    core::MutexLock lock(m_);' '    return n_;' '  }' ''
              ' private:' '  core::Mutex m_;' '  int n_ GUARDED_BY(m_) = 0;' '};'
              'int Use() {' '  Counter c;' '  return c.Get();' '}')
  put intake/counter.cpp "${body[@]}"
  cat >"$tree/build/compile_commands.json" <<JSON
[{"directory": "$tree/build", "file": "$tree/intake/counter.cpp",
  "command": "/usr/bin/c++ -I$tree -O2 -Wall -std=c++20 -o counter.o -c $tree/intake/counter.cpp"}]
JSON
  local output
  output=$("$scripts/check_thread_safety.sh" "$tree/build" "$tree" 2>&1)
  expect $? "$output" 0 "Thread safety: 1 of 1 files pass"

  body[4]='    // the lock forgotten'
  put intake/counter.cpp "${body[@]}"
  put net/raw.h '#include <mutex>' 'inline std::mutex raw;' \
    'inline void Touch() { std::lock_guard<std::mutex> lock(raw); }'
  put intake/lost.cpp 'int Lost() { return 0; }'
  put queue/idle.h '#include "core/thread_annotations.h"' 'struct Idle {' \
    '  mutable core::Mutex idle_;' '  int count = 0;' '};'
  output=$("$scripts/check_thread_safety.sh" "$tree/build" "$tree" 2>&1)
  expect $? "$output" 1 "intake/counter.cpp:6:" "requires holding mutex 'm_'" \
    "intake/counter.cpp: fails clang's thread-safety analysis" \
    "net/raw.h:2: a lock the analysis cannot see" "net/raw.h:3: a lock the analysis cannot see" \
    "intake/lost.cpp: no target of build compiles it" \
    "queue/idle.h:3: core::Mutex idle_ guards nothing"
}

case "${1:-}" in
  layers | errors | format | locks) "$1" ;;
  *) echo "usage: $0 layers|errors|format|locks" >&2 && exit 2 ;;
esac
[ "$failures" = 0 ] && echo "All expectations of the $1 check hold."
exit $((failures > 0))
