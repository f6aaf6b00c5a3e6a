#!/usr/bin/env bash
# Checks every project include of every C++ file against the layers, and names each include
# against them and each one it cannot place, with file and line. A folder includes headers of
# its own folder and of lower layers only; folders on one layer are siblings that do not
# include each other. tools/ may include core/, net/, settings/ and intake/wire.h only; tests/,
# bench/ and fuzz/ stand outside the layers and may include any header of the tree. An include in
# angle brackets that names a file of the tree is a project include like a quoted one. Every
# folder that holds C++ files must have its place here and a row in docs/architecture.md.
# Usage: check_layers.sh [TREE] (default: the tree this script is in).
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/common.sh" && declare -F source_files >/dev/null || exit 1
cd "${1:-$scripts/..}" || exit 1

declare -A LAYER=([core]=1 [net]=2 [settings]=2 [fetch]=3 [intake]=3 [queue]=4 [ui]=5 [lists]=5 [record]=5 [web]=5
                  [config]=6 [app]=7)
OUTSIDE=" tools tests bench fuzz "
TOOLS_MAY_INCLUDE='^(core/|net/|settings/|intake/wire\.h$)'

# The tree-relative path a quoted include names: the including file's folder first, then the
# tree's root (the one include path of every target); nothing when it is in neither. An angle
# include (DELIM "<") is looked for at the tree's root only.
resolve() {  # resolve FILE INCLUDED DELIM
  local path
  if [ "$3" = '"' ] && [ -f "${1%/*}/$2" ]; then
    path=${1%/*}/$2
  elif [ -f "$2" ]; then
    path=$2
  else
    return
  fi
  case "$path" in
    *./*) realpath -m --relative-to=. "$path" ;;
    *) echo "$path" ;;
  esac
}

# Why FILE, in FOLDER, may not include TARGET; nothing when it may.
verdict() {  # verdict FOLDER TARGET
  local from=$1 target=$2 to=${2%%/*}
  [ "$from" = "$to" ] && return
  case "$OUTSIDE" in
    *" $from "*)
      if [ "$from" = tools ] && ! [[ "$target" =~ $TOOLS_MAY_INCLUDE ]]; then
        echo "tools/ includes only core/, net/, settings/ and intake/wire.h"
      fi
      return ;;
  esac
  if [ -z "${LAYER[$to]:-}" ]; then
    echo "$to/ is outside the layers"
  elif [ "${LAYER[$to]}" -gt "${LAYER[$from]}" ]; then
    echo "$to/ (layer ${LAYER[$to]}) is above $from/ (layer ${LAYER[$from]})"
  elif [ "${LAYER[$to]}" -eq "${LAYER[$from]}" ]; then
    echo "$to/ and $from/ are siblings on layer ${LAYER[$to]}"
  fi
}

bad=0
files=0
declare -A FOLDERS
while IFS= read -r file; do
  files=$((files + 1))
  folder=${file%%/*}
  if [ "$folder" = "$file" ] || { [ -z "${LAYER[$folder]:-}" ] && [[ "$OUTSIDE" != *" $folder "* ]]; }; then
    echo "$file: not in a layer's folder nor in ${OUTSIDE# }" >&2
    bad=1
    continue
  fi
  FOLDERS[$folder]=1
  while IFS=: read -r line text; do
    if [[ "$text" =~ include[[:space:]]*\"([^\"]*)\" ]]; then
      included=${BASH_REMATCH[1]} delim='"' shown="\"${BASH_REMATCH[1]}\""
    elif [[ "$text" =~ include[[:space:]]*\<([^\>]*)\> ]]; then
      included=${BASH_REMATCH[1]} delim='<' shown="<${BASH_REMATCH[1]}>"
    else
      continue
    fi
    target=$(resolve "$file" "$included" "$delim")
    if [ -z "$target" ]; then
      # A system header; a quoted include must name a file of the tree.
      [ "$delim" = '<' ] && continue
      echo "$file:$line: cannot place $shown: no such file in the tree" >&2
      bad=1
      continue
    fi
    why=$(verdict "$folder" "$target")
    if [ -n "$why" ]; then
      echo "$file:$line: includes $shown, against the layers: $why" >&2
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file")
done < <(source_files)

# The architecture note's layer table names every folder of the tree that holds C++ files.
architecture=docs/architecture.md
for folder in "${!FOLDERS[@]}"; do
  if [ ! -f "$architecture" ]; then
    echo "$architecture: missing; its layer table must name $folder/" >&2
    bad=1
  elif ! grep -qE "^\|.*\`$folder/\`" "$architecture"; then
    echo "$architecture: no row of its layer table names $folder/" >&2
    bad=1
  fi
done

if [ "$files" = 0 ]; then
  echo "Layers: no C++ file found in $PWD." >&2
  bad=1
elif [ "$bad" = 0 ]; then
  echo "Layers: the includes of $files files keep the order core < net, settings < fetch," \
       "intake < queue < ui, lists, record, web < config < app."
else
  echo "Layers: the includes above break the order core < net, settings < fetch, intake <" \
       "queue < ui, lists, record, web < config < app (scripts/check_layers.sh)." >&2
fi
exit "$bad"
