#!/usr/bin/env bash
# lintian_test.sh BUILD_DIR [CPACK]: builds the Debian package of BUILD_DIR into a temporary
# folder and checks it with lintian: no error, and the files Debian asks of every package.
set -uo pipefail

build_dir=$1
cpack_cmd=${2:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in lintian dpkg-shlibdeps; do
  if ! command -v $tool >/dev/null; then
    echo "FAIL: $tool missing (packages lintian, dpkg-dev; ./test.sh installs them)" >&2
    exit 1
  fi
done

if ! "$cpack_cmd" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack did not build the package" >&2
  exit 1
fi
deb=$(find "$work" -maxdepth 1 -name 'skelmer_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no skelmer_*.deb" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for file in /usr/share/doc/skelmer/copyright /usr/share/doc/skelmer/changelog.gz \
  /usr/share/man/man1/skelmer.1.gz /usr/share/man/man1/skelmer-send.1.gz; do
  grep -qx "$file" "$work/files" || fail "the package lacks $file"
done
grep -q '^/usr/share/man/.*\.[0-9]$' "$work/files" &&
  fail "the package holds uncompressed man pages"
# The web view's library is loaded at run time, so only the recipe can name it.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libmicrohttpd12 libqt6widgets6 libsqlite3-0; do
  case ", $depends," in *", $lib "* | *", $lib,"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case $maintainer in
  *invalid* | *localhost* | *example*) fail "placeholder maintainer address: $maintainer" ;;
esac

# Errors fail the test; warnings and notes are shown for the reader.
if ! lintian --allow-root --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
cat "$work/lintian.log"

if [ $failures -ne 0 ]; then
  echo "FAIL: $failures check(s) failed" >&2
  exit 1
fi
echo "PASS: $(basename "$deb") is complete and lintian reports no error"
