#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers, lowest first;
# a folder may include headers of its own layer and of those below it.
set -euo pipefail
cd "$(dirname "$0")/.."
LAYERS=(core net settings fetch queue intake ui config app tools)

rank() {  # rank FOLDER: its place in LAYERS, or nothing when it is not a layer
  local i
  for i in "${!LAYERS[@]}"; do
    [ "${LAYERS[$i]}" = "$1" ] && echo "$i" && return
  done
}

bad=0
for folder in "${LAYERS[@]}"; do
  [ -d "$folder" ] || continue
  own=$(rank "$folder")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    theirs=$(rank "$target")
    if [ -n "$theirs" ] && [ "$theirs" -gt "$own" ]; then
      echo "$file:$line: $folder includes $target, a layer above it" >&2
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include "[^/"]+/' "$folder" --include='*.h' \
             --include='*.cpp' --include='*.c' || true)
done
[ "$bad" = 0 ] && echo "Layers: no file includes a header of a layer above it."
exit "$bad"
