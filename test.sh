#!/usr/bin/env bash
# Installs what is missing, checks the layers, the format and the locks, builds Skelmer with
# warnings as errors and runs every test: the normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the listener's tests under ThreadSanitizer,
# and a short run of every fuzz target.
# SKELMER_QUICK=1 runs the checks and the normal build only.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${CHECK_PACKAGES[@]}"
ftp_peers=$PWD/build/ftp-peers
unpack_ftp_peers "$ftp_peers"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

normal_build=(-DSKELMER_WERROR=ON -DSKELMER_TESTS=ON -DSKELMER_FTP_PEERS="$ftp_peers")

# Every check runs, so that one run names every fault; the build starts when all pass.
checks=0
echo "== Layers"
scripts/check_layers.sh || checks=1
echo "== Format"
scripts/check_format.sh || checks=1
echo "== Locks: clang's thread-safety analysis over the normal build's sources"
configure_tree build "${normal_build[@]}"
scripts/check_thread_safety.sh build || checks=1
[ "$checks" = 0 ] || { echo "The checks above failed; nothing was built." >&2; exit 1; }

run_ctest() {  # run_ctest DIR [ctest options...]
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

echo "== Tests"
build_tree build "${normal_build[@]}"
run_ctest build
[ "${SKELMER_QUICK:-0}" = 1 ] && exit 0

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build_tree build-asan -DSKELMER_WERROR=ON -DSKELMER_TESTS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DSKELMER_SANITIZE=address,undefined -DSKELMER_FTP_PEERS="$ftp_peers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan -E '^packaging'

echo "== Listener and list-writer tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DSKELMER_WERROR=ON -DSKELMER_TESTS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DSKELMER_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target skelmer_intake_tests skelmer_tools_tests skelmer-send \
  skelmer_settings_tests
# ThreadSanitizer delivers signals only at its own points, never inside a blocked terminal read,
# so the prompt's signal test runs in the other two builds only.
TSAN_OPTIONS=halt_on_error=1:suppressions=$PWD/scripts/tsan.supp \
  run_ctest build-tsan -E 'TerminalEchoes' \
  -R '^(MessageServer|LengthField|MessageParser|SenderCheck|HandOver|Connection|LiveConnections|ThreadStart|ListenerBudget|ListenerFlood|Eviction|ListenerLimits|SkelmerSend|KeptListsWriter)'

echo "== Fuzz targets: seed corpora and a short run each"
CC=clang CXX=clang++ build_tree build-fuzz -DSKELMER_FUZZ=ON -DSKELMER_TESTS=OFF -DSKELMER_WERROR=ON
run_ctest build-fuzz
