#!/usr/bin/env bash
# install_test.sh BUILD_DIR [CMAKE]: installs BUILD_DIR into a temporary prefix and checks it.
set -uo pipefail

build_dir=$1
cmake_cmd=${2:-cmake}
work=$(mktemp -d)
prefix=$work/prefix
server_pid=

cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
skip() { echo "SKIP: $*"; }

# A port free on every address now, below the kernel's ephemeral range (32768 up by default), so
# that no outgoing connection or lingering close of a busy machine takes it before the program
# binds it.
free_port() {
  python3 -c 'import random, socket
for _ in range(64):
    port = random.randint(20000, 32767)
    try:
        socket.create_server(("0.0.0.0", port)).close()
    except OSError:
        continue
    print(port)
    break'
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if ! "$cmake_cmd" --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install did not succeed" >&2
  exit 1
fi

# What the package must hold.
for program in skelmer skelmer-send; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed (is the $program target built?)"
done
desktop=$prefix/share/applications/skelmer.desktop
unit=$prefix/lib/systemd/user/skelmer.service
system_unit=$prefix/lib/systemd/system/skelmer.service
for file in "$desktop" "$unit" "$system_unit" "$prefix/lib/sysusers.d/skelmer.conf" \
  "$prefix/share/icons/hicolor/scalable/apps/skelmer.svg" \
  "$prefix/share/metainfo/io.github.skelmer.Skelmer.metainfo.xml" \
  "$prefix/share/man/man1/skelmer.1.gz" "$prefix/share/man/man1/skelmer-send.1.gz" \
  "$prefix/share/doc/skelmer/copyright" "$prefix/share/doc/skelmer/changelog.gz"; do
  [ -s "$file" ] || fail "${file#"$prefix"/} not installed"
done

# The units must start the program of this prefix, not of the configured one.
for u in "$unit" "$system_unit"; do
  grep -qx "ExecStart=$prefix/bin/skelmer" "$u" || fail "${u#"$prefix"/} does not run $prefix/bin/skelmer"
  grep -qx "Environment=QT_QPA_PLATFORM=offscreen" "$u" || fail "${u#"$prefix"/} does not run headless"
done
grep -qx "u skelmer - .* /var/lib/skelmer" "$prefix/lib/sysusers.d/skelmer.conf" ||
  fail "sysusers.d/skelmer.conf makes no skelmer account"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects skelmer.desktop"
else
  skip "desktop-file-validate missing (package desktop-file-utils): desktop entry not validated"
fi

if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/io.github.skelmer.Skelmer.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "metainfo is not valid"; }
else
  skip "appstreamcli missing: metainfo not validated"
fi

# Any troff warning (unknown macro, bad escape) counts as a fault in the page.
if command -v man >/dev/null; then
  for page in skelmer skelmer-send; do
    file=$prefix/share/man/man1/$page.1.gz
    LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$file" >"$work/$page.txt" 2>"$work/$page.err"
    if [ -s "$work/$page.err" ]; then
      cat "$work/$page.err" >&2
      fail "man page $page.1 has warnings"
    fi
    grep -q "^NAME" "$work/$page.txt" || fail "man page $page.1 renders without a NAME section"
    if command -v lexgrog >/dev/null; then
      lexgrog "$file" >/dev/null || fail "man page $page.1 has no parsable NAME line"
    fi
  done
else
  skip "man missing: man pages not rendered"
fi

# Both units pass systemd's own checks, and the system unit's hardening rates 2.5 or lower
# (systemd-analyze works on unit files also where no systemd runs).
if ! command -v systemd-analyze >/dev/null; then
  fail "systemd-analyze missing (package systemd; ./test.sh installs it)"
elif [ -x "$prefix/bin/skelmer" ]; then
  mkdir -m 700 "$work/runtime"
  for scope in user system; do
    u=$prefix/lib/systemd/$scope/skelmer.service
    if XDG_RUNTIME_DIR=$work/runtime MANPATH=$prefix/share/man \
      systemd-analyze verify "--$scope" "$u" >"$work/verify.log" 2>&1; then
      :
    elif grep -q "Failed to initialize manager" "$work/verify.log"; then
      skip "systemd-analyze cannot run here: the $scope unit not verified"
    else
      cat "$work/verify.log" >&2
      fail "systemd-analyze rejects the $scope unit skelmer.service"
    fi
  done
  # The unit file is copied under its own name: security reads the name's unit from the path.
  if systemd-analyze security --offline=yes --threshold=25 "$system_unit" \
    >"$work/security.log" 2>&1; then
    :
  elif grep -q "Overall exposure level" "$work/security.log"; then
    grep "Overall exposure level" "$work/security.log" >&2
    fail "the system unit's hardening rates above 2.5"
  else
    cat "$work/security.log" >&2
    skip "systemd-analyze security cannot run here: the system unit's hardening not rated"
  fi
fi

if [ ! -x "$prefix/bin/skelmer" ]; then
  echo "FAIL: $failures check(s) failed; the start-up check needs bin/skelmer" >&2
  exit 1
fi

# The installed program starts headless on the configured port and ends with status 0 on
# SIGTERM and on SIGINT, as systemd and a terminal stop it.
home=$work/home
mkdir -p "$home/.config" "$work/downloads"

run_and_stop() {  # run_and_stop SIGNAL
  local signal=$1 port listening=no status
  port=$(free_port)
  printf '[Main]\nDownloadTo=%s\nPort=%s\nPassword=install-test\n' "$work/downloads" "$port" \
    >"$home/.config/Skelmer.ini"
  # A script's background job starts with SIGINT ignored; --default-signal undoes that.
  env --default-signal=INT -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY \
    QT_QPA_PLATFORM=offscreen HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    "$prefix/bin/skelmer" >"$work/skelmer.log" 2>&1 &
  server_pid=$!

  for _ in $(seq 100); do
    kill -0 "$server_pid" 2>/dev/null || break
    if port_open "$port"; then
      listening=yes
      break
    fi
    sleep 0.1
  done
  if [ $listening = no ]; then
    cat "$work/skelmer.log" >&2
    fail "installed skelmer did not listen on port $port within 10 s"
    kill -KILL "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
    return
  fi

  # The installed sender reaches it; a wrong password still gets the reply.
  if [ -x "$prefix/bin/skelmer-send" ]; then
    SKELMER_PASSWORD=not-the-password "$prefix/bin/skelmer-send" --port "$port" \
      http://127.0.0.1/none </dev/null >/dev/null || fail "installed skelmer-send got no reply"
  fi

  kill -"$signal" "$server_pid"
  for _ in $(seq 50); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$server_pid" 2>/dev/null; then
    fail "skelmer still runs 5 s after SIG$signal"
    return
  fi
  wait "$server_pid"
  status=$?
  server_pid=
  if [ $status -ne 0 ]; then
    cat "$work/skelmer.log" >&2
    fail "skelmer ended with status $status on SIG$signal"
  fi

  if [ -x "$prefix/bin/skelmer-send" ]; then
    SKELMER_PASSWORD=x "$prefix/bin/skelmer-send" --port "$port" http://127.0.0.1/none \
      </dev/null >/dev/null 2>&1 && fail "skelmer-send reports success with no server"
  fi
}

for signal in TERM INT; do
  run_and_stop $signal
done

# As the user unit runs it (its ExecStart with its Environment lines), the installed program
# fetches a URL that the installed sender hands it.
run_as_service() {
  local port web_port exec_line web_pid i size
  port=$(free_port)
  web_port=$(free_port)
  while [ "$web_port" = "$port" ]; do web_port=$(free_port); done
  mkdir -p "$work/web" "$work/fetched"
  head -c 3000000 /dev/urandom >"$work/web/file.bin"
  printf '[Main]\nDownloadTo=%s\nPort=%s\nPassword=service-test\n' "$work/fetched" "$port" \
    >"$home/.config/Skelmer.ini"
  /usr/bin/python3 -m http.server --bind 127.0.0.1 "$web_port" --directory "$work/web" \
    >"$work/web.log" 2>&1 &
  web_pid=$!
  exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
  mapfile -t unit_env < <(sed -n 's/^Environment=//p' "$unit")
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" "${unit_env[@]}" $exec_line >"$work/service.log" 2>&1 &
  server_pid=$!
  for i in $(seq 100); do
    port_open "$port" && port_open "$web_port" && break
    sleep 0.1
  done
  SKELMER_PASSWORD=service-test "$prefix/bin/skelmer-send" --port "$port" \
    "http://127.0.0.1:$web_port/file.bin" </dev/null >/dev/null || fail "service: no reply"
  # The first tick comes 2 s after start; allow a few more.
  for i in $(seq 100); do
    size=$(stat -c %s "$work/fetched/file.bin" 2>/dev/null || echo 0)
    [ "$size" -eq 3000000 ] && break
    sleep 0.1
  done
  cmp -s "$work/web/file.bin" "$work/fetched/file.bin" || fail "service: the URL was not fetched"
  kill -TERM "$server_pid"
  wait "$server_pid" || fail "service: status $? after SIGTERM"
  server_pid=
  kill "$web_pid" 2>/dev/null
  wait "$web_pid" 2>/dev/null
}
run_as_service

if [ $failures -ne 0 ]; then
  echo "FAIL: $failures check(s) failed" >&2
  exit 1
fi
echo "PASS: installed tree is complete and the program starts and stops cleanly"
