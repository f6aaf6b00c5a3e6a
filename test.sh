#!/usr/bin/env bash
# Installs what is missing, checks the layers, the error rule, the format and the locks, builds
# Skelmer with warnings as errors and runs every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the suites labelled tsan under
# ThreadSanitizer, and a short run of every fuzz target. Each build is a preset of
# CMakePresets.json (docs/testing.md).
# SKELMER_QUICK=1 runs the checks and the normal build only.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${CHECK_PACKAGES[@]}"
unpack_ftp_peers "$PWD/build/ftp-peers"
export QT_QPA_PLATFORM=offscreen

# Every check runs, so that one run names every fault; the build starts when all pass.
checks=0
echo "== Layers"
scripts/check_layers.sh || checks=1
echo "== Error rule"
scripts/check_errors.sh || checks=1
echo "== Format"
scripts/check_format.sh || checks=1
echo "== Locks: clang's thread-safety analysis over the normal build's sources"
configure_preset normal
scripts/check_thread_safety.sh build || checks=1
[ "$checks" = 0 ] || { echo "The checks above failed; nothing was built." >&2; exit 1; }

echo "== Tests"
build_preset normal
test_preset normal
[ "${SKELMER_QUICK:-0}" = 1 ] && exit 0

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build_preset asan
test_preset asan

# The suites run here are the ones declared with skelmer_tsan_suite (tests/CMakeLists.txt).
# ThreadSanitizer delivers signals only at its own points, never inside a blocked terminal read,
# so the prompt's signal test (TerminalEchoes) runs in the other two builds only.
echo "== Suites labelled tsan under ThreadSanitizer"
build_preset tsan
test_preset tsan

echo "== Fuzz targets: seed corpora and a short run each"
build_preset fuzz
test_preset fuzz
