#!/usr/bin/env bash
# Installs what is missing, builds Skelmer with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_tree build -DSKELMER_WERROR=ON -DSKELMER_TESTS=ON
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)
