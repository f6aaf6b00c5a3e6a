# Shared by run.sh and test.sh: install missing Debian packages, configure and build.
# shellcheck shell=bash

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libsodium-dev libssl-dev
                libsqlite3-dev libmicrohttpd-dev libsystemd-dev)
TEST_PACKAGES=(libgtest-dev python3 nginx-light openssl vsftpd python3-pyftpdlib python3-twisted
               clang libclang-rt-14-dev desktop-file-utils dpkg-dev lintian chromium
               chromium-driver python3-selenium systemd xvfb xdotool imagemagick)
# The checks before every build: one pinned clang, so formatting and lock analysis do not drift.
CHECK_PACKAGES=(clang-format-14 clang-14 python3 git)
# FTP servers of the interop tests that conflict with vsftpd ("ftp-server"): unpacked into the
# build tree, never installed, so vsftpd stays; their libraries are installed as usual.
FTP_PEER_PACKAGES=(proftpd-core pure-ftpd)

# The C++ files of the tree, paths from its top: the tracked ones in a git checkout, else every
# one outside the build trees.
source_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp'
  else
    find . -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' \
      -o -name '*.cc' -o -name '*.cpp' \) -print | sed 's|^\./||'
  fi
}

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

# The shared libraries that package file $1 depends on (first alternatives, versions dropped).
library_depends() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep '^lib'
}

download_package() {  # download_package DIR PACKAGE: its .deb into DIR
  # As root, apt hands the download to its own user, who may not write into DIR.
  local get=(apt-get download -q -o APT::Sandbox::User="$(id -un)" "$2")
  (cd "$1" && "${get[@]}") && return 0
  [ "$(id -u)" -eq 0 ] && apt-get update -qq && (cd "$1" && "${get[@]}") && return 0
  echo "Could not download $2 (as root: apt-get update)." >&2
  return 1
}

unpack_ftp_peers() {  # unpack_ftp_peers DIR: DIR/usr/sbin/proftpd, DIR/usr/sbin/pure-ftpd, ...
  local dir=$1 p deb libs=()
  mkdir -p "$dir/debs"
  for p in "${FTP_PEER_PACKAGES[@]}"; do
    deb=$(find "$dir/debs" -name "${p}_*.deb" | head -n 1)
    if [ -z "$deb" ]; then
      download_package "$dir/debs" "$p" || return 1
      deb=$(find "$dir/debs" -name "${p}_*.deb" | head -n 1)
    fi
    dpkg-deb -x "$deb" "$dir"
    mapfile -t -O "${#libs[@]}" libs < <(library_depends "$deb")
  done
  install_packages "${libs[@]}"
}

# Every build tree is one of CMakePresets.json's presets: the one recipe of ./run.sh, ./test.sh
# and a developer's `cmake --preset NAME`.
configure_preset() {  # configure_preset NAME [cmake options...]
  local name=$1
  shift
  cmake --preset "$name" "$@" >/dev/null
}

build_preset() {  # build_preset NAME [cmake options...]
  configure_preset "$@" && cmake --build --preset "$1" -j "$(nproc)"
}

test_preset() {  # test_preset NAME [ctest options...]
  local name=$1
  shift
  ctest --preset "$name" -j "$(nproc)" "$@"
}
