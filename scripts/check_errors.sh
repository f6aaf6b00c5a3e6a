#!/usr/bin/env bash
# Checks the error rule: every `catch` and every `throw std::` of the program outside ui/ (whose
# handler guard is the one catch-all) is listed in docs/errors.md's table of catch sites, with
# its file and how many of each the file holds; no code outside net/ calls the socket layer's
# errno-returning members (an errno stays inside net/), nor includes net/socket_test_access.h,
# which offers them to tests/ and bench/ alone; every function named Try... answers a
# core::Answer (its return type names an Answer); and no code but
# net/socket_error.* writes a Windows Sockets number bare (net/socket_error.h names them). Names
# each fault with file and line. Usage: check_errors.sh [TREE] (default: the tree this script is in).
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/common.sh" && declare -F source_files >/dev/null || exit 1
cd "${1:-$scripts/..}" || exit 1

doc=docs/errors.md
product='^(core|net|settings|fetch|intake|queue|config|app|tools|lists|record|web)/'
catch_re='\bcatch[[:space:]]*\('
throw_re='\bthrow[[:space:]]+std::'
errno_calls='\btest_access::|\b(ConnectErrno|AcceptErrno|ListenErrno|SetBlocking)[[:space:]]*\('
test_access_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]net/socket_test_access\.h[">]'

# A declaration or definition of a function named Try...: a return type, then the name.
try_decl='^[[:space:]]*([A-Za-z_][A-Za-z0-9_:<>,]*[[:space:]]+)*[A-Za-z_][A-Za-z0-9_:<>,]*[*&]?[[:space:]]+[*&]?([A-Za-z_][A-Za-z0-9_]*::)*Try[A-Z][A-Za-z0-9_]*[[:space:]]*\('

# 10004-10112 and 11001-11004, the numbers of SocketErrorText's table.
wsa_number='\b(100(0[4-9]|[1-9][0-9])|101(0[0-9]|1[0-2])|1100[1-4])\b'

declare -A LISTED_CATCH LISTED_THROW
if [ -f "$doc" ]; then
  while IFS='|' read -r _ file catches throws _; do
    file=$(sed 's/[` ]//g' <<<"$file")
    LISTED_CATCH[$file]=$(tr -d ' ' <<<"$catches")
    LISTED_THROW[$file]=$(tr -d ' ' <<<"$throws")
  done < <(grep -E '^\| `[^`]+` \| [0-9]+ \| [0-9]+ \|' "$doc")
fi

# The lines of FILE that match PATTERN outside // comments, as LINE:TEXT.
code_lines() {  # code_lines FILE PATTERN
  grep -nE "$2" "$1" | grep -vE '^[0-9]+:[[:space:]]*//'
}

bad=0
# Names every line of KIND in FILE when their number differs from the listed one.
compare() {  # compare FILE KIND PATTERN LISTED
  local file=$1 kind=$2 lines count listed=${4:-0}
  lines=$(code_lines "$file" "$3")
  count=$(grep -c . <<<"$lines")
  [ -z "$lines" ] && count=0
  [ "$count" = "$listed" ] && return
  bad=1
  if [ "$count" = 0 ]; then
    echo "$doc: lists $listed $kind in $file, which holds none" >&2
    return
  fi
  while IFS=: read -r line _; do
    echo "$file:$line: $kind not listed in $doc ($file holds $count, the table says $listed)" >&2
  done <<<"$lines"
}

files=0
while IFS= read -r file; do
  [[ "$file" =~ $product ]] || continue
  files=$((files + 1))
  compare "$file" catch "$catch_re" "${LISTED_CATCH[$file]:-0}"
  compare "$file" "throw std::" "$throw_re" "${LISTED_THROW[$file]:-0}"
  unset "LISTED_CATCH[$file]"
  if [[ "$file" != net/socket_error.* ]]; then
    while IFS=: read -r line _; do
      echo "$file:$line: a bare Windows Sockets number; use its name from net/socket_error.h" >&2
      bad=1
    done < <(code_lines "$file" "$wsa_number")
  fi
  while IFS=: read -r line text; do
    [[ "$text" =~ ^[[:space:]]*return[[:space:]] || "$text" =~ Answer[^\(]*Try[A-Z] ]] && continue
    echo "$file:$line: a Try function that does not answer core::Answer (docs/errors.md)" >&2
    bad=1
  done < <(code_lines "$file" "$try_decl")
  if [ "$file" != net/socket_test_access.cpp ]; then
    while IFS=: read -r line _; do
      echo "$file:$line: includes net/socket_test_access.h, which is for tests/ and bench/ alone" >&2
      bad=1
    done < <(code_lines "$file" "$test_access_include")
  fi
  [[ "$file" == net/* ]] && continue
  while IFS=: read -r line _; do
    echo "$file:$line: calls an errno-returning member of the socket layer outside net/" >&2
    bad=1
  done < <(code_lines "$file" "$errno_calls")
done < <(source_files | sort -u)
for file in "${!LISTED_CATCH[@]}"; do
  echo "$doc: lists $file, which is not a source file of the program" >&2
  bad=1
done

if [ "$files" = 0 ]; then
  echo "Error rule: no C++ file of the program found in $PWD." >&2
  bad=1
elif [ "$bad" = 0 ]; then
  echo "Error rule: every catch and throw std:: of $files files is listed in $doc; no errno" \
       "leaves net/; no socket number stands bare."
else
  echo "Error rule: the lines above break it; list each catch and throw std:: in $doc's table" \
       "of catch sites with why it stands there, keep errno inside net/ and name the socket" \
       "numbers (scripts/check_errors.sh)." >&2
fi
exit "$bad"
