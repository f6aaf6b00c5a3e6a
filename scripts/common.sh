# Shared by run.sh and test.sh: install missing Debian packages, configure and build.
# shellcheck shell=bash

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libsodium-dev)
TEST_PACKAGES=(libgtest-dev python3 nginx-light vsftpd python3-pyftpdlib
               clang libclang-rt-14-dev desktop-file-utils)

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local line="apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && $line" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive $line -qq; }; then
    echo "Could not install the packages. Run as root:" >&2
    echo "  apt-get update && $line" >&2
    return 1
  fi
}

build_tree() {  # build_tree DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)"
}
