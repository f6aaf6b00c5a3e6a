#!/usr/bin/env bash
# Installs what is missing, builds Skelmer and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
install_packages "${BUILD_PACKAGES[@]}"
build_preset run
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running Skelmer headless on Qt's offscreen platform (Ctrl+C ends it)."
  export QT_QPA_PLATFORM=offscreen
fi
exec build/bin/skelmer
