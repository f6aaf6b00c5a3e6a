#!/usr/bin/env python3
"""Skelmer's benchmarks against curl, wget and aria2, started by bench/run.

Starts its own nginx, vsftpd, aria2 and Skelmer on loopback, runs every benchmark with the
tools interleaved in each round, prints one table per benchmark (medians, and ratios to the
peers paired by round), and writes CSV files and a throughput plot into bench/results/.
"""

import csv
import ctypes
import os
import random
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import time

import keep_bench
import web_bench
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESULTS = ROOT / "bench" / "results"
TMP = RESULTS / "tmp"
BIN = ROOT / "build-bench" / "bin"
MIB = 1 << 20
START = time.monotonic()


def env_int(name, default):
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


QUICK = os.environ.get("BENCH_QUICK", "") not in ("", "0")
ROUNDS = env_int("BENCH_ROUNDS", 3 if QUICK else 5)
SIZES_MIB = [int(s) for s in os.environ.get("BENCH_SIZES", "1 64" if QUICK else "1 64 1024").split()]
BIG_MIB = env_int("BENCH_BIG_MIB", 0 if QUICK else 4096)
QUEUE = env_int("BENCH_QUEUE", 10000 if QUICK else 100000)
ARIA_QUEUE = env_int("BENCH_ARIA_QUEUE", 1000 if QUICK else 10000)
IDLE = env_int("BENCH_IDLE", 500 if QUICK else 10000)
MESSAGES = env_int("BENCH_MESSAGES", 500 if QUICK else 2000)
INTAKE_SECS = env_int("BENCH_INTAKE_SECS", 3)  # each row with many senders runs this long
STORM = env_int("BENCH_STORM", 3000)  # silent connections from one address, reopened at once
STORM_SECS = env_int("BENCH_STORM_SECS", 10 if QUICK else 40)
ONLY = os.environ.get("BENCH_ONLY", "").split()  # run only these parts (e.g. "storm intake")
FLOOD = env_int("BENCH_FLOOD", 5000)
FLOOD_QUEUE = 20
FLOOD_SOURCES = 100  # so that the flood meets the total cap, not only the one per address
SOURCES = 16  # concurrent senders come from this many loopback addresses, as from many machines
WAKE_SECS = env_int("BENCH_WAKE_SECS", 5 if QUICK else 20)
FIRST_MIB = env_int("BENCH_FIRST_MIB", 64 if QUICK else 200)
MAX_SECS = env_int("BENCH_MAX_SECS", 240 if QUICK else 1140)
# The build before, run beside the program to compare peak memory (bench/run resolves a revision
# to the program it builds); its intake row sends this many messages to each, so both hold the
# same lists.
BASELINE = os.environ.get("BENCH_BASELINE", "")
BASELINE_MESSAGES = env_int("BENCH_BASELINE_MESSAGES", 20000 if QUICK else 100000)
PASSWORD = "bench-password"

children = []  # processes to stop at exit: (name, Popen or pid)
TRUST_DIR = None  # the hashed folder with the run's CA, set by main


def log(text):
    print(f"[{time.monotonic() - START:6.1f}s] {text}", file=sys.stderr, flush=True)


def out_of_time():
    return time.monotonic() - START > MAX_SECS


def free_port():
    # Below the ephemeral range, so that no client connection holds the number.
    while True:
        port = random.randrange(20000, 32000)
        try:
            with socket.create_server(("127.0.0.1", port)):
                return port
        except OSError:
            continue


def wait_listening(port, seconds=10):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"nothing listens on port {port}")


def stop_all():
    for name, proc in reversed(children):
        pid = proc if isinstance(proc, int) else proc.pid
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            continue
        if not isinstance(proc, int):
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
    children.clear()


def stop(proc):
    for i, (_, p) in enumerate(children):
        if p is proc:
            del children[i]
            break
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# ---------------------------------------------------------------- measuring


def run_measured(cmd, cwd, env=None):
    """Runs cmd under GNU time; returns (wall s, cpu s, peak RSS KiB).

    The peak comes from GNU time: a child forked from this script would inherit the script's
    own peak across exec. Wall and cpu (user + sys, to the microsecond, GNU time's own share
    of well under a millisecond included) come from here."""
    report = TMP / "time.txt"
    t0 = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(report)] + cmd, cwd=cwd,
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({proc.returncode}): {err.strip()}")
    rss = int(report.read_text().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss


def proc_cpu(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_status_kib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return -1


def reset_peak(pid):
    # "5" resets the peak resident set size (VmHWM) to the current one.
    Path(f"/proc/{pid}/clear_refs").write_text("5")


class Inotify:
    """Events on a download's file: a program that writes a part file first (".NAME.*") and
    renames it when done is seen as making NAME at the part's creation and closing it at the
    rename (IN_MOVED_TO counts as a close)."""
    IN_CLOSE_WRITE, IN_CREATE, IN_MOVED_TO = 0x8, 0x100, 0x80

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(
                self.fd, str(folder).encode(),
                self.IN_CLOSE_WRITE | self.IN_CREATE | self.IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def wait(self, name, mask, until):
        """Waits for an event on name; returns its time (perf_counter) or None at `until`.
        Events read along the way are kept for later calls; those already queued are read
        even when `until` has passed."""
        import select
        self.seen = getattr(self, "seen", [])
        while True:
            if mask & self.IN_CLOSE_WRITE:
                mask |= self.IN_MOVED_TO
            for i, (ev_name, ev_mask, when) in enumerate(self.seen):
                # A part file counts for the creation only: its close comes before the rename.
                part = ev_name.startswith(f".{name}.") and ev_mask & self.IN_CREATE
                if (ev_name == name or part) and ev_mask & mask:
                    del self.seen[:i + 1]
                    return when
            left = max(0.0, until - time.perf_counter())
            if not select.select([self.fd], [], [], left)[0]:
                if time.perf_counter() >= until:
                    return None
                continue
            now = time.perf_counter()
            data = os.read(self.fd, 65536)
            pos = 0
            while pos < len(data):
                _, ev_mask, _, length = struct.unpack_from("iIII", data, pos)
                ev_name = data[pos + 16:pos + 16 + length].rstrip(b"\0").decode()
                pos += 16 + length
                self.seen.append((ev_name, ev_mask, now))


# ---------------------------------------------------------------- servers


def make_files(folder, sizes_mib):
    folder.mkdir(parents=True, exist_ok=True)
    block = os.urandom(min(64, max(sizes_mib)) * MIB)
    for size in sizes_mib:
        path = folder / f"file-{size}M.bin"
        if path.exists() and path.stat().st_size == size * MIB:
            continue
        with open(path, "wb") as f:
            left = size * MIB
            while left > 0:
                n = min(left, len(block))
                f.write(block[:n])
                left -= n
    return {size: folder / f"file-{size}M.bin" for size in sizes_mib}


def make_certificates():
    """A CA and a server certificate for 127.0.0.1, made for this run. Returns their folder and
    a hashed folder that holds the CA alone: given as SSL_CERT_DIR (curl: --capath), it adds
    the CA to the system's store, which every client still loads as it would in use."""
    pki = TMP / "pki"
    pki.mkdir()
    subprocess.run(["sh", str(ROOT / "tests" / "fixtures" / "make_test_pki.sh"), str(pki)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    trust = TMP / "trust"
    trust.mkdir()
    shutil.copy(pki / "ca.pem", trust / "ca.pem")
    subprocess.run(["openssl", "rehash", str(trust)], check=True)
    return pki, trust


def start_nginx(www, pki):
    """nginx serving www over plain HTTP and over TLS; returns (http port, https port)."""
    port = free_port()
    tls_port = free_port()
    conf = TMP / "nginx.conf"
    for d in ("nginx-temp",):
        (TMP / d).mkdir(exist_ok=True)
    conf.write_text(f"""
daemon on;
user root;
worker_processes 1;
pid {TMP}/nginx.pid;
error_log {TMP}/nginx-error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path {TMP}/nginx-temp/body;
  proxy_temp_path {TMP}/nginx-temp/proxy;
  fastcgi_temp_path {TMP}/nginx-temp/fastcgi;
  uwsgi_temp_path {TMP}/nginx-temp/uwsgi;
  scgi_temp_path {TMP}/nginx-temp/scgi;
  server {{
    listen 127.0.0.1:{port};
    root {www};
  }}
  server {{
    listen 127.0.0.1:{tls_port} ssl;
    root {www};
    ssl_certificate {pki}/good.pem;
    ssl_certificate_key {pki}/good.key;
    ssl_protocols TLSv1.3;
    ssl_conf_command Ciphersuites TLS_AES_128_GCM_SHA256;
  }}
}}
""")
    subprocess.run(["nginx", "-c", str(conf), "-p", str(TMP)], check=True)
    pid = int((TMP / "nginx.pid").read_text())
    children.append(("nginx", pid))
    wait_listening(port)
    wait_listening(tls_port)
    return port, tls_port


def start_vsftpd(www, port=None):
    port = port or free_port()
    empty = TMP / "vsftpd-empty"
    empty.mkdir(exist_ok=True)
    conf = TMP / f"vsftpd-{port}.conf"
    conf.write_text(f"""listen=YES
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={www}
local_enable=NO
write_enable=NO
connect_from_port_20=NO
port_enable=YES
seccomp_sandbox=NO
secure_chroot_dir={empty}
xferlog_enable=NO
vsftpd_log_file={TMP}/vsftpd-{port}.log
""")
    proc = subprocess.Popen(["vsftpd", str(conf)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    children.append(("vsftpd", proc))
    wait_listening(port)
    return port


def start_skelmer(name, extra="", display=None, binary=None):
    """Starts the program (or `binary`) headless (on X `display` when given) with settings of its
    own (`extra`: further [Main] lines) and https on, trusting the system's store and the run's
    CA; returns (Popen, port, folder)."""
    port = free_port()
    base = TMP / name
    shutil.rmtree(base, ignore_errors=True)
    (base / "config").mkdir(parents=True)
    (base / "home").mkdir()
    (base / "data").mkdir()
    downloads = base / "downloads"
    downloads.mkdir()
    (base / "config" / "Skelmer.ini").write_text(
        f"[Main]\nPort={port}\nPassword={PASSWORD}\nDownloadTo={downloads}\nHttps=1\n{extra}")
    env = dict(os.environ, XDG_CONFIG_HOME=str(base / "config"), HOME=str(base / "home"),
               XDG_DATA_HOME=str(base / "data"), QT_QPA_PLATFORM="offscreen",
               SSL_CERT_DIR=str(TRUST_DIR))
    if display:
        env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display)
    proc = subprocess.Popen([str(binary or BIN / "skelmer")], cwd=base, env=env,
                            stdout=subprocess.DEVNULL, stderr=open(base / "stderr.txt", "w"))
    children.append((name, proc))
    wait_listening(port)
    return proc, port, downloads


def start_aria2_rpc(queued):
    port = free_port()
    base = TMP / f"aria2-{queued}"
    shutil.rmtree(base, ignore_errors=True)
    base.mkdir(parents=True)
    cmd = ["aria2c", "--enable-rpc", f"--rpc-listen-port={port}", "--rpc-listen-all=false",
           "--pause=true", f"--dir={base}", "--quiet", "--no-conf", "--max-concurrent-downloads=1",
           "--save-session-interval=0", "--auto-save-interval=0"]
    if queued:
        listing = base / "queued.txt"
        listing.write_text("".join(f"http://127.0.0.1:9/queued-{i}\n" for i in range(queued)))
        cmd.append(f"--input-file={listing}")
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(("aria2", proc))
    wait_listening(port, 60)
    if queued:  # the input file is read after the listener opens: wait until all are in
        until = time.monotonic() + 120
        while time.monotonic() < until and aria2_waiting(port) < queued:
            time.sleep(0.2)
    return proc, port


def aria2_waiting(port):
    import json
    body = json.dumps({"jsonrpc": "2.0", "id": "n", "method": "aria2.getGlobalStat"}).encode()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"POST /jsonrpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  b"Connection: close\r\nContent-Length: " + str(len(body)).encode() +
                  b"\r\n\r\n" + body)
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    stat = json.loads(data.split(b"\r\n\r\n", 1)[1])["result"]
    return int(stat["numWaiting"])


# ---------------------------------------------------------------- tables


def median(values):
    return statistics.median(values) if values else float("nan")


def fmt(v, digits=3):
    if isinstance(v, str):
        return v
    if v != v:  # nan
        return "-"
    if abs(v) >= 1000:
        return f"{v:.0f}"
    if abs(v) >= 100:
        return f"{v:.1f}"
    return f"{v:.{digits}f}"


def print_table(title, header, rows, note=None):
    cells = [[fmt(c) for c in row] for row in rows]
    widths = [max(len(h), *(len(r[i]) for r in cells)) if cells else len(h)
              for i, h in enumerate(header)]
    print(f"\n## {title}")
    print("  ".join(h.rjust(w) for h, w in zip(header, widths)))
    for r in cells:
        print("  ".join(c.rjust(w) for c, w in zip(r, widths)))
    if note:
        print(note)
    sys.stdout.flush()


def write_csv(name, header, rows):
    with open(RESULTS / name, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(header)
        w.writerows(rows)


RAW = []  # every single run: benchmark, condition, tool, round, metric, value


def raw(bench, condition, tool, rnd, **metrics):
    for k, v in metrics.items():
        RAW.append([bench, condition, tool, rnd, k, v])


# ---------------------------------------------------------------- downloads


def download_bench(kind, files, port, tools, program=None):
    """Runs every size with every tool, interleaved in each round. Returns {size: {tool: runs}}.

    Every tool writes into the same folder (the program's download folder when it takes part),
    and the file the run before left there is removed just before each run starts, so each gets
    page cache and allocator state alike instead of the memory a file of an earlier round gave
    back long ago."""
    downloads = program[2] if program else TMP / f"dl-{kind}"
    downloads.mkdir(exist_ok=True)
    results = {}
    for size, path in files.items():
        results[size] = {t: [] for t in tools}
        name = path.name
        target = downloads / name
        for rnd in range(ROUNDS):
            if out_of_time():
                log(f"time budget reached: {kind} {size} MiB stops after {rnd} rounds")
                break
            order = tools[rnd % len(tools):] + tools[:rnd % len(tools)]
            for tool in order:
                # Gone before each tool starts: the program writes a part file and renames it
                # into place, and a rename over the last run's file would free its pages
                # inside the program's time.
                target.unlink(missing_ok=True)
                if tool == "skelmer":
                    wall, cpu, rss = program_fetch(program, f"{kind}://127.0.0.1:{port}/{name}",
                                                   name, size * MIB)
                else:
                    wall, cpu, rss = tool_fetch(tool_cmd(kind, tool, port, name), downloads, name,
                                                size * MIB)
                got = target.stat().st_size
                if got != size * MIB:
                    raise RuntimeError(f"{tool} fetched {got} bytes of {name}")
                results[size][tool].append((wall, cpu, rss))
                raw(kind, f"{size}MiB", tool, rnd, wall_s=wall, cpu_s=cpu, peak_rss_kib=rss)
        target.unlink(missing_ok=True)
        log(f"{kind} {size} MiB done")
    return results


def tool_cmd(kind, tool, port, name):
    url = f"{kind}://127.0.0.1:{port}/{name}"
    if tool.startswith("tls-floor"):  # tls-floor: a 1 MiB buffer; tls-floor-256k: 256 KiB
        kib = tool.removeprefix("tls-floor").removeprefix("-").removesuffix("k") or "1024"
        return [str(BIN / "bench_tls_floor"), "127.0.0.1", str(port), "/" + name, name, kib]
    if tool == "splice-floor":
        return [str(BIN / "bench_splice_floor"), kind, "127.0.0.1", str(port), "/" + name, name]
    if tool == "skelmer-client":
        if kind in ("http", "https"):
            return [str(BIN / "bench_http_fetch"), url, name]
        return [str(BIN / "bench_ftp_fetch"), "127.0.0.1", str(port), "/" + name, name]
    if tool == "curl" and kind == "https":
        return ["curl", "-s", "--capath", str(TRUST_DIR), "-o", name, url]
    if tool == "curl":
        return ["curl", "-s", "-o", name, url] if kind == "http" else \
            ["curl", "-s", "-P", "-", "-o", name, url]
    if tool == "wget":
        return ["wget", "-q", url] if kind == "http" else ["wget", "--no-passive-ftp", "-q", url]
    if tool == "aria2":
        return ["aria2c", "-q", "--no-conf", "-x1", "--allow-overwrite=true",
                "--auto-file-renaming=false", "-d", ".", "-o", name, url]
    raise ValueError(tool)


def tool_fetch(cmd, folder, name, size):
    """Runs a fetching tool in `folder` under GNU time and times it as program_fetch times the
    program: from the creation of its file `name` to the last close after writing. Returns
    (wall s, cpu s of the whole process, peak RSS KiB of the process)."""
    watch = Inotify(folder)
    report = TMP / "time.txt"
    try:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(report)] + cmd, cwd=folder,
                                env=dict(os.environ, SSL_CERT_DIR=str(TRUST_DIR)),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        until = time.perf_counter() + 10 + size / (50 * MIB)
        created = closed = ended = None
        # In slices, so that a tool that ends early is seen; the last close counts, as a tool
        # may close its file once before the last write.
        while ended is None and time.perf_counter() < until:
            slice_end = min(until, time.perf_counter() + 0.2)
            if created is None:
                created = watch.wait(name, Inotify.IN_CREATE, slice_end)
            else:
                closed = watch.wait(name, Inotify.IN_CLOSE_WRITE, slice_end) or closed
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            ended = (status, usage) if pid else None
        if created is None:
            created = watch.wait(name, Inotify.IN_CREATE, 0)
        while created is not None and (when := watch.wait(name, Inotify.IN_CLOSE_WRITE, 0)):
            closed = when
        if ended is None:
            proc.kill()  # past its time: the wait below ends, and the run fails
        status, usage = ended or os.wait4(proc.pid, 0)[1:]
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        if code != 0:
            raise RuntimeError(f"{cmd[0]} failed ({code}): {err.strip()}")
        if closed is None:
            raise RuntimeError(f"{cmd[0]} made no file {name}")
        rss = int(report.read_text().split()[-1])
        return closed - created, usage.ru_utime + usage.ru_stime, rss
    finally:
        os.close(watch.fd)


def program_fetch(program, url, name, size):
    """One URL through the running program: sent with skelmer-send, timed from the file's
    creation to its close after the last byte (the wait for the 2 s tick is left out)."""
    proc, port, downloads = program
    watch = Inotify(downloads)
    try:
        reset_peak(proc.pid)
        cpu0 = proc_cpu(proc.pid)
        env = dict(os.environ, SKELMER_PASSWORD=PASSWORD)
        sent = subprocess.run([str(BIN / "skelmer-send"), "--port", str(port), url], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if sent.returncode != 0:
            record = (downloads.parent / "stderr.txt").read_text(errors="replace")
            state = "running" if proc.poll() is None else f"ended ({proc.returncode})"
            raise RuntimeError(f"{proc.args[0]} on port {port} ({state}) was not sent {url}:"
                               f" {sent.stderr.strip()}; its record ends:\n{record[-2000:]}")
        until = time.perf_counter() + 10 + size / (50 * MIB)
        created = watch.wait(name, Inotify.IN_CREATE, until)
        closed = watch.wait(name, Inotify.IN_CLOSE_WRITE, until) if created else None
        if closed is None:
            raise RuntimeError(f"the program did not complete {name}")
        time.sleep(0.05)  # let the completion be recorded
        cpu = proc_cpu(proc.pid) - cpu0
        return closed - created, cpu, proc_status_kib(proc.pid, "VmHWM")
    finally:
        os.close(watch.fd)


def add_best_floor(results):
    """Adds "floor": in each round the faster of the two TLS floor clients. Which buffer is
    faster depends on the page cache: 1 MiB writes make it take large folios, which a virtual
    machine whose host takes back free memory can be slow to hand out."""
    for by_tool in results.values():
        pairs = zip(by_tool.get("tls-floor", []), by_tool.get("tls-floor-256k", []))
        by_tool["floor"] = [min(a, b, key=lambda r: r[0]) for a, b in pairs]


def download_tables(kind, results, tools, peers):
    header = ["size_MiB", "tool", "wall_s", "MiB_s", "cpu_s", "peak_rss_MiB"]
    header += [f"wall/{p}" for p in peers] + ["cpu/curl"]
    rows = []
    for size, by_tool in results.items():
        for tool in tools:
            runs = by_tool[tool]
            if not runs:
                continue
            wall = median([r[0] for r in runs])
            cpu = median([r[1] for r in runs])
            rss = median([r[2] for r in runs]) / 1024
            # A transfer faster than the clock resolution shows no rate rather than a division by zero.
            row = [size, tool, wall, size / wall if wall > 0 else float("nan"), cpu, rss]
            for p in peers + ["curl-cpu"]:
                peer = "curl" if p == "curl-cpu" else p
                idx = 1 if p == "curl-cpu" else 0
                pruns = by_tool.get(peer, [])
                pairs = [a[idx] / b[idx] for a, b in zip(runs, pruns) if b[idx] > 0]
                row.append(median(pairs) if pairs and peer != tool else "-")
            rows.append(row)
    return header, rows


# ---------------------------------------------------------------- intake


def intake_run(port, threads=1, count=MESSAGES, jsonrpc=False, extra=(), seconds=None):
    cmd = [str(BIN / "bench_intake_client"), "-p", str(port), "-n", str(count), "-t", str(threads),
           "-s", PASSWORD]
    cmd += ["-A", str(SOURCES)]
    if jsonrpc:
        cmd += ["-j", "-u", "http://127.0.0.1:9/bench-"]
    if seconds:
        cmd += ["-D", str(seconds), "-T", "5000"]
    cmd += list(extra)
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    values = {}
    for part in out.split():
        k, _, v = part.partition("=")
        try:
            values[k] = float(v)
        except ValueError:
            pass
    if "rate" not in values:
        raise RuntimeError(f"intake client gave no result: {out!r}")
    return values


def fill_program_queue(port, count):
    log(f"queueing {count} entries in the program")
    t0 = time.monotonic()
    r = intake_run(port, threads=4, count=count)
    log(f"queued {int(r['ok'])} in {time.monotonic() - t0:.1f}s ({r['rate']:.0f}/s)")
    return r


def start_floor(mode):
    """A listener floor (bench_floor_server: pool or epoll), backlog 4096; returns (Popen, port)."""
    port = free_port()
    proc = subprocess.Popen([str(BIN / "bench_floor_server"), str(port), "4096", mode, PASSWORD])
    children.append((f"floor-{mode}", proc))
    wait_listening(port)
    return proc, port


def add_best_intake_floor(results):
    """Adds "floor": in each round the faster of the two listener floors."""
    for by_tool in results.values():
        pairs = zip(by_tool.get("floor-pool", []), by_tool.get("floor-epoll", []))
        by_tool["floor"] = [max(a, b, key=lambda r: r["rate"]) for a, b in pairs]


def intake_bench():
    """Serial and concurrent senders against the program, the two floors and aria2's RPC; every
    row runs INTAKE_SECS, the tools interleaved in each round."""
    pool, pool_port = start_floor("pool")
    epoll, epoll_port = start_floor("epoll")
    widest = start_skelmer("skelmer-bl4096", "ListenBacklog=4096\n")
    queued = start_skelmer("skelmer-queued")
    fill_program_queue(queued[1], QUEUE)
    aria_queued = start_aria2_rpc(ARIA_QUEUE)
    log(f"aria2 holds {aria2_waiting(aria_queued[1])} paused entries")

    many = ["skelmer-bl4096", "floor-pool", "floor-epoll", "aria2"]
    conditions = [  # (label, threads, tools)
        ("1 sender", 1, ["skelmer", f"skelmer+{QUEUE}q"] + many + [f"aria2+{ARIA_QUEUE}q"]),
        ("16 senders", 16, many),
        ("64 senders", 64, many),
        ("256 senders", 256, many),
    ]
    results = {c[0]: {t: [] for t in c[2]} for c in conditions}
    for rnd in range(ROUNDS):
        if out_of_time():
            log(f"time budget reached: intake stops after {rnd} rounds")
            break
        # Fresh instances each round, so "empty" means empty.
        empty = start_skelmer("skelmer-empty")
        aria_empty = start_aria2_rpc(0)
        for label, threads, tools in conditions:
            order = tools[rnd % len(tools):] + tools[:rnd % len(tools)]
            for tool in order:
                count, seconds = INTAKE_SECS * 400000, INTAKE_SECS
                port = {"skelmer": empty[1], "skelmer-bl4096": widest[1], "floor-pool": pool_port,
                        "floor-epoll": epoll_port, "aria2": aria_empty[1]}.get(tool)
                if tool.startswith("skelmer+"):
                    port = queued[1]
                elif tool.startswith("aria2+"):
                    port = aria_queued[1]
                if tool == "skelmer-bl4096":
                    reset_peak(widest[0].pid)
                r = intake_run(port, threads, count, jsonrpc=tool.startswith("aria2"),
                               seconds=seconds)
                if tool == "skelmer-bl4096":
                    r["peak_kib"] = proc_status_kib(widest[0].pid, "VmHWM")
                results[label][tool].append(r)
                raw("intake", label, tool, rnd, rate=r["rate"], p50_ms=r["p50_ms"],
                    p99_ms=r["p99_ms"], failed=r["failed"], peak_kib=r.get("peak_kib", -1))
        stop(empty[0])
        stop(aria_empty[0])
        log(f"intake round {rnd + 1} done")
    stop(aria_queued[0])
    stop(widest[0])
    stop(pool)
    stop(epoll)
    add_best_intake_floor(results)
    return results, queued


def storm_row_bench():
    """32 addresses (127.0.0.2 to .33) open 200 silent connections a second each, held until the
    listener closes them, while 20 senders from 127.0.0.1, one after another, send their message
    a byte every 30 ms: how many get their reply, from the program and from each floor."""
    program = start_skelmer("skelmer-storm32", "ListenBacklog=4096\n")
    pool, pool_port = start_floor("pool")
    epoll, epoll_port = start_floor("epoll")
    rows, counts = [], {}
    for name, port in (("skelmer", program[1]), ("floor-epoll", epoll_port),
                       ("floor-pool", pool_port)):
        log(f"storm of 32 addresses against {name}")
        cmd = [str(BIN / "bench_intake_client"), "-p", str(port), "-s", PASSWORD, "-A", "32",
               "-S", "200", "-K", "20", "-n", "0"]
        t0 = time.monotonic()
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=300).stdout
        secs = time.monotonic() - t0
        values = dict(part.split("=", 1) for part in out.split() if "=" in part)
        ok = int(values.get("kept_ok", 0))
        counts[name] = ok
        dialled = int(values.get("storm_dialled", 0))
        rows.append([name, f"{ok}/20", dialled, dialled / secs if secs > 0 else 0,
                     int(values.get("storm_closed", 0))])
        raw("storm32", "32x200/s", name, 0, kept_ok=ok, dialled=dialled)
    stop(program[0])
    stop(pool)
    stop(epoll)
    header = ["listener", "senders_through", "silent_dialled", "dialled_per_s", "closed_by_listener"]
    return header, rows, counts


def intake_table(results):
    peers = ["floor", "aria2"]  # floor: the faster of floor-pool and floor-epoll in each round
    header = ["senders", "server", "msgs_s", "p50_ms", "p99_ms", "failed", "rate/floor",
              "rate/aria2", f"rate/aria2+{ARIA_QUEUE}q"]
    rows = []
    for label, by_tool in results.items():
        for tool, runs in by_tool.items():
            if not runs:
                continue
            row = [label, tool, median([r["rate"] for r in runs]),
                   median([r["p50_ms"] for r in runs]), median([r["p99_ms"] for r in runs]),
                   sum(r["failed"] for r in runs)]
            for p in peers + [f"aria2+{ARIA_QUEUE}q"]:
                pruns = by_tool.get(p, [])
                pairs = [a["rate"] / b["rate"] for a, b in zip(runs, pruns) if b["rate"] > 0]
                row.append(median(pairs) if pairs and p != tool else "-")
            rows.append(row)
    return header, rows


def idle_bench(program):
    proc, port, _ = program
    log(f"holding {IDLE} idle connections on the program")
    rss0 = proc_status_kib(proc.pid, "VmRSS")
    base = intake_run(port, 1, 200)
    r = intake_run(port, 1, 500, extra=["-i", str(IDLE), "-P", str(proc.pid)])
    after = intake_run(port, 1, 200)
    header = ["condition", "held", "p50_ms", "p99_ms", "max_ms", "rss_MiB", "threads"]
    rows = [["no idle connections", 0, base["p50_ms"], base["p99_ms"], base["max_ms"],
             rss0 / 1024, proc_status_kib(proc.pid, "Threads")],
            [f"{IDLE} idle connections", r.get("held", 0), r["p50_ms"], r["p99_ms"], r["max_ms"],
             r.get("rss_kib", -1) / 1024, r.get("threads", -1)],
            ["after they closed", 0, after["p50_ms"], after["p99_ms"], after["max_ms"],
             proc_status_kib(proc.pid, "VmRSS") / 1024, proc_status_kib(proc.pid, "Threads")]]
    raw("idle", f"{IDLE}", "skelmer", 0, held=r.get("held", 0), p50_ms=r["p50_ms"],
        p99_ms=r["p99_ms"], max_ms=r["max_ms"], hold_secs=r.get("hold_secs", -1))
    return header, rows, r


def flood_bench(www, http_port):
    """A flood of silent and dripping connections against the program while a queue of
    downloads runs; then a valid sender whose URL must be fetched too."""
    names = [f"flood-{i}" for i in range(FLOOD_QUEUE)] + ["flood-valid0"]
    for name in names:
        (www / name).write_bytes(os.urandom(64 * 1024))
    proc, port, downloads = start_skelmer("skelmer-flood")
    base = f"http://127.0.0.1:{http_port}/"
    intake_run(port, 1, FLOOD_QUEUE, extra=["-u", base + "flood-"])
    reset_peak(proc.pid)
    log(f"flood: {FLOOD} silent and 20 dripping connections from {FLOOD_SOURCES} addresses,"
        f" {FLOOD_QUEUE} downloads queued")
    hold = 2.5 * (FLOOD_QUEUE + 1) + 10
    client = subprocess.Popen(
        [str(BIN / "bench_intake_client"), "-p", str(port), "-n", "1", "-s", PASSWORD,
         "-u", base + "flood-valid", "-F", str(FLOOD), "-R", "20", "-W", str(hold),
         "-A", str(FLOOD_SOURCES), "-P", str(proc.pid)], stdout=subprocess.PIPE, text=True)
    first = client.stdout.readline()
    until = time.monotonic() + hold
    landed = lambda: [n for n in names if (downloads / n).exists()
                      and (downloads / n).stat().st_size == 64 * 1024]
    while time.monotonic() < until and len(landed()) < len(names):
        time.sleep(0.2)
    got = landed()
    peak = proc_status_kib(proc.pid, "VmHWM")
    threads = proc_status_kib(proc.pid, "Threads")
    rest = client.stdout.read()
    client.wait()
    stop(proc)
    values = {}
    for part in (first + " " + rest).split():
        k, _, v = part.partition("=")
        try:
            values[k] = float(v)
        except ValueError:
            pass
    values.update(landed=len(got), queued_landed=len([n for n in got if n != "flood-valid0"]),
                  valid_fetched="flood-valid0" in got, peak_mib=peak / 1024, threads=threads)
    header = ["flood", "opened_s", "reply_ms", "valid_url_fetched", "queued_done", "peak_rss_MiB",
              "threads", "dialled", "closed_by_program"]
    rows = [[f"{FLOOD} silent + 20 dripping, {FLOOD_SOURCES} addresses", values.get("flood_secs", -1),
             values.get("max_ms", -1), "yes" if values["valid_fetched"] else "no",
             f"{values['queued_landed']}/{FLOOD_QUEUE}", values["peak_mib"], threads,
             int(values.get("flood_dialled", 0)), int(values.get("flood_closed", 0))]]
    raw("flood", str(FLOOD), "skelmer", 0, reply_ms=values.get("max_ms", -1),
        peak_rss_kib=peak, landed=len(got))
    return header, rows, values


def start_xvfb():
    """An X server of its own for the storm's window (Xvfb picks a free display); (None, None)
    without Xvfb and xdotool."""
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        return None, None
    proc = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    children.append(("Xvfb", proc))
    return proc, ":" + proc.stdout.readline().decode().strip()


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=60).stdout.split()


def configure_response(display, window):
    """Seconds from a click on the main window's Configure button to its dialog on the screen
    (xdotool's own start-up of a few ms included); the dialog is closed again."""
    t0 = time.perf_counter()
    xdotool(display, "mousemove", "--window", window, "45", "436", "click", "1")
    dialog = xdotool(display, "search", "--sync", "--onlyvisible", "--name", "^Configuration")
    secs = time.perf_counter() - t0
    if dialog:
        xdotool(display, "key", "--window", dialog[0], "Escape")
    return secs if dialog else float("inf")


def storm_bench(www, http_port):
    """STORM silent connections from one address (127.0.0.2), each dialled again as soon as the
    program closes it, against ListenBacklog=1024, while a queue of downloads runs and valid
    senders from 127.0.0.1 come now and then: downloads done, their replies, the program's CPU."""
    ticks = STORM_SECS // 2
    names = [f"storm-{i}" for i in range(ticks + 5)]
    for name in names:
        (www / name).write_bytes(os.urandom(16 * 1024))
    xvfb, display = start_xvfb()
    proc, port, downloads = start_skelmer("skelmer-storm", "ListenBacklog=1024\n", display)
    window = xdotool(display, "search", "--sync", "--name", "^Skelmer Server")[0] if display else None
    landed = lambda: len([n for n in names if (downloads / n).exists()
                          and (downloads / n).stat().st_size == 16 * 1024])
    log(f"storm: {STORM} silent connections from one address for {STORM_SECS} s")
    flood = subprocess.Popen(
        [str(BIN / "bench_intake_client"), "-p", str(port), "-n", "0", "-F", str(STORM), "-R", "0",
         "-A", "1", "-X", "-W", str(STORM_SECS + 60)], stdout=subprocess.DEVNULL)
    children.append(("storm", flood))
    time.sleep(1)  # the storm is up; now the queue
    intake_run(port, 1, len(names), extra=["-u", f"http://127.0.0.1:{http_port}/storm-"])
    t0, cpu0, done0 = time.monotonic(), proc_cpu(proc.pid), landed()
    tries, within, worst, response = 0, 0, 0.0, None
    while time.monotonic() - t0 < STORM_SECS:
        if window and response is None and time.monotonic() - t0 >= 8:  # as the fault was seen
            response = configure_response(display, window)
        # A sender whose name is not the password: answered, never queued.
        r = intake_run(port, 1, 1, extra=["-s", "not-the-password", "-T", "5000"])
        tries += 1
        ms = r["max_ms"] if r.get("ok", 0) == 1 else float("inf")
        within += ms <= 250
        worst = max(worst, ms)
        time.sleep(max(0.0, STORM_SECS / 100 - ms / 1000 if ms < 1e9 else 0))
    secs, cpu, done = time.monotonic() - t0, proc_cpu(proc.pid) - cpu0, landed() - done0
    stop(flood)
    stop(proc)
    if xvfb:
        stop(xvfb)
    values = dict(ticks=int(secs // 2), downloads=done, tries=tries, within_250ms=within,
                  worst_ms=worst, cpu_s=cpu, secs=secs, window_s=response)
    header = ["storm", "seconds", "downloads_done", "ticks", "replies_within_250ms", "worst_ms",
              "cpu_s", "window_response"]
    rows = [[f"{STORM} silent from one address, reopened at once, backlog 1024", secs, done,
             values["ticks"], f"{within}/{tries}", worst, cpu,
             "no Xvfb" if response is None else f"Configure: {response * 1000:.0f} ms"]]
    raw("storm", str(STORM), "skelmer", 0, downloads=done, within_250ms=within, tries=tries,
        cpu_s=cpu)
    return header, rows, values


# ---------------------------------------------------------------- wake-ups


def voluntary_switches(pid):
    """Voluntary context switches of each thread of pid: {tid: count}."""
    counts = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            for line in (task / "status").read_text().splitlines():
                if line.startswith("voluntary_ctxt_switches:"):
                    counts[task.name] = int(line.split()[1])
        except OSError:
            pass  # the thread ended meanwhile
    return counts


def silent_server():
    """A server on 127.0.0.1 that accepts and then never sends a byte; returns (port, stop)."""
    import threading
    server = socket.create_server(("127.0.0.1", 0))
    held = []
    accepted = threading.Event()
    stopping = threading.Event()

    def run():
        server.settimeout(0.2)
        while not stopping.is_set():
            try:
                conn, _ = server.accept()
            except OSError:
                continue
            held.append(conn)
            accepted.set()

    thread = threading.Thread(target=run, daemon=True)
    thread.start()

    def stop():
        stopping.set()
        thread.join()
        for conn in held:
            conn.close()
        server.close()

    return server.getsockname()[1], accepted, stop


def wakeup_bench():
    """Wake-ups of the program while its transfer waits on a server that never answers: the
    voluntary context switches of its threads per second, and its CPU time meanwhile."""
    port, accepted, stop_server = silent_server()
    program = start_skelmer("skelmer-wakeups")
    proc = program[0]
    try:
        env = dict(os.environ, SKELMER_PASSWORD=PASSWORD)
        subprocess.run([str(BIN / "skelmer-send"), "--port", str(program[1]),
                        f"http://127.0.0.1:{port}/silent.bin"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        if not accepted.wait(10):
            raise RuntimeError("the program did not connect to the silent server")
        time.sleep(1.5)  # the message's connection thread has ended by now
        before, cpu0, t0 = voluntary_switches(proc.pid), proc_cpu(proc.pid), time.monotonic()
        time.sleep(WAKE_SECS)  # well inside the client's 60 s read time-out
        after, cpu1, t1 = voluntary_switches(proc.pid), proc_cpu(proc.pid), time.monotonic()
    finally:
        stop(proc)
        stop_server()
    switches = sum(after[t] - before[t] for t in after if t in before)
    rate = switches / (t1 - t0)
    raw("wakeups", f"{WAKE_SECS}s", "skelmer", 0, per_s=rate, cpu_s=cpu1 - cpu0)
    header = ["condition", "seconds", "wakeups_per_s", "cpu_s"]
    rows = [["HTTP transfer waiting on a silent server", t1 - t0, rate, cpu1 - cpu0]]
    return header, rows, rate


# ---------------------------------------------------------------- first transfer


def evict(path):
    """Drops `path` from the page cache, so that the server's next read of it goes to the disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def first_transfer_bench(path, https_port, http_port):
    """Three transfers in a row of one file into a folder without it, so that the first one
    makes its file and the later ones replace it: by a program started for them or one that has
    run for long, by the floor client, with the served file in the page cache or dropped from
    it before the first. Where the first is slow only when the server must read the file from
    the disk, the step is the server's, not the client's."""
    name = path.name
    size = path.stat().st_size
    conditions = [  # (label, fetcher, evict before the first, scheme, pause before it)
        ("https, fresh program, file cached", "fresh", False, "https", 0),
        ("https, fresh program, file not cached", "fresh", True, "https", 0),
        ("https, running program, file not cached", "running", True, "https", 0),
        ("https, tls-floor-256k, file not cached", "tls-floor-256k", True, "https", 0),
        ("https, tls-floor-256k, file not cached, 2 s pause", "tls-floor-256k", True, "https", 2),
        ("http, fresh program, file not cached", "fresh", True, "http", 0),
    ]
    running = start_skelmer("skelmer-first-running")
    # A long-running program: it has made its TLS context and fetched before.
    program_fetch(running, f"https://127.0.0.1:{https_port}/{name}", name, size)
    (running[2] / name).unlink()
    walls = {c[0]: [[], [], []] for c in conditions}
    for rnd in range(max(3, ROUNDS)):
        if out_of_time():
            log(f"time budget reached: first transfer stops after {rnd} rounds")
            break
        for label, fetcher, cold, kind, pause in conditions:
            port = https_port if kind == "https" else http_port
            url = f"{kind}://127.0.0.1:{port}/{name}"
            program = start_skelmer("skelmer-first") if fetcher == "fresh" else running
            folder = TMP / "dl-first" if fetcher.startswith("tls-floor") else program[2]
            folder.mkdir(exist_ok=True)
            (folder / name).unlink(missing_ok=True)
            if cold:
                evict(path)
            time.sleep(pause)  # as long as the program's wait for its tick may last
            for i in range(3):
                if fetcher.startswith("tls-floor"):
                    (folder / name).unlink(missing_ok=True)
                    wall, _, _ = tool_fetch(tool_cmd(kind, fetcher, port, name), folder, name, size)
                else:
                    wall, _, _ = program_fetch(program, url, name, size)
                if (folder / name).stat().st_size != size:
                    raise RuntimeError(f"{label}: the file is incomplete")
                walls[label][i].append(wall)
                raw("first", label, fetcher, rnd, **{f"wall_{i + 1}_s": wall})
            (folder / name).unlink()
            if fetcher == "fresh":
                stop(program[0])
    stop(running[0])
    log("first transfer done")
    header = ["condition", "first_s", "second_s", "third_s", "first/later"]
    rows = []
    for label, *_ in conditions:
        first, second, third = walls[label]
        ratios = [a / median([b, c]) for a, b, c in zip(first, second, third)]
        rows.append([label, median(first), median(second), median(third), median(ratios)])
    return header, rows


# ---------------------------------------------------------------- memory


def memory_bench(files, port, program):
    header = ["fetcher", "size_MiB", "peak_rss_MiB", "growth_MiB"]
    rows = []
    sizes = [s for s in files]
    peaks = {}
    for tool in ("skelmer-client", "skelmer"):
        base = None
        for size in sizes:
            runs = []
            for rnd in range(min(3, ROUNDS)):
                name = files[size].name
                if tool == "skelmer":
                    _, _, rss = program_fetch(program, f"http://127.0.0.1:{port}/{name}", name,
                                              size * MIB)
                    (program[2] / name).unlink()
                else:
                    folder = TMP / "dl-http"
                    folder.mkdir(exist_ok=True)
                    _, _, rss = run_measured(tool_cmd("http", tool, port, name), folder)
                    (folder / name).unlink()
                runs.append(rss)
                raw("memory", f"{size}MiB", tool, rnd, peak_rss_kib=rss)
            peak = median(runs) / 1024
            peaks[(tool, size)] = peak
            if base is None:
                base = peak
            rows.append([tool, size, peak, peak - base])
        log(f"memory {tool} done")
    return header, rows, peaks


# ---------------------------------------------------------------- the build before


def port_free(port):
    try:
        with socket.create_server(("127.0.0.1", port)):
            return True
    except OSError:
        return False


def baseline_fetches(pair, url, name, size, rnd, row, runs):
    """One download by each program of `pair` (label -> program), in the round's order."""
    order = list(pair.items())
    for label, program in order[rnd % 2:] + order[:rnd % 2]:
        target = program[2] / name
        target.unlink(missing_ok=True)
        start_kib = proc_status_kib(program[0].pid, "VmRSS")
        wall, cpu, rss = program_fetch(program, url, name, size * MIB)
        got = target.stat().st_size
        target.unlink()
        if got != size * MIB:
            raise RuntimeError(f"{label} fetched {got} bytes of {name}")
        runs[row][label].append({"wall": wall, "cpu": cpu, "peak": rss, "start": start_kib})
        raw("baseline", row, label, rnd, wall_s=wall, cpu_s=cpu, start_kib=start_kib,
            peak_rss_kib=rss)


def baseline_intake(settings, rnd, row, runs):
    """64 senders send BASELINE_MESSAGES to a fresh instance of each program in turn, so both
    end holding the same lists."""
    pair = {"skelmer": start_skelmer("cmp-intake-skelmer", settings),
            "baseline": start_skelmer("cmp-intake-baseline", settings, binary=BASELINE)}
    order = list(pair.items())
    for label, (proc, port, _) in order[rnd % 2:] + order[:rnd % 2]:
        start_kib = proc_status_kib(proc.pid, "VmRSS")
        reset_peak(proc.pid)
        r = intake_run(port, 64, BASELINE_MESSAGES)
        peak = proc_status_kib(proc.pid, "VmHWM")
        runs[row][label].append({"wall": r["secs"], "rate": r["rate"], "peak": peak,
                                 "start": start_kib, "failed": r["failed"]})
        raw("baseline", row, label, rnd, rate=r["rate"], failed=r["failed"], start_kib=start_kib,
            peak_rss_kib=peak)
    for proc, _, _ in pair.values():
        stop(proc)


def baseline_bench(www, http_port):
    """The program beside the build before (BENCH_BASELINE), interleaved in every round with the
    same settings (ListenBacklog=4096, KeepLists off), files and senders: the peak memory of a
    download of the largest size over HTTP and FTP, and of 64 senders' messages. The build before
    takes FTP on port 21 only, so both fetch from a vsftpd there (left out if 21 is taken)."""
    size = max(SIZES_MIB)
    name = make_files(www, [size])[size].name
    settings = "ListenBacklog=4096\nKeepLists=0\n"
    pair = {"skelmer": start_skelmer("cmp-skelmer", settings),
            "baseline": start_skelmer("cmp-baseline", settings, binary=BASELINE)}
    ftp21 = port_free(21) and start_vsftpd(www, 21)
    ftp21_proc = children[-1][1] if ftp21 else None
    if not ftp21:
        log("port 21 is taken: the FTP row beside the build before is left out")
    rows = [f"HTTP {size} MiB"] + ([f"FTP {size} MiB"] if ftp21 else []) + ["intake, 64 senders"]
    runs = {row: {"skelmer": [], "baseline": []} for row in rows}
    for rnd in range(ROUNDS):
        if rnd and out_of_time():  # one round at least: asked for, the row never goes missing
            log(f"time budget reached: the build before stops after {rnd} rounds")
            break
        baseline_fetches(pair, f"http://127.0.0.1:{http_port}/{name}", name, size, rnd, rows[0],
                         runs)
        if ftp21:
            baseline_fetches(pair, f"ftp://127.0.0.1/{name}", name, size, rnd, rows[1], runs)
        baseline_intake(settings, rnd, rows[-1], runs)
        log(f"beside the build before: round {rnd + 1} done")
    for proc, _, _ in pair.values():
        stop(proc)
    if ftp21_proc:
        stop(ftp21_proc)
    return baseline_table(runs), runs


def baseline_table(runs):
    header = ["row", "program", "wall_s", "msgs_s", "start_rss_MiB", "peak_rss_MiB",
              "growth_MiB", "peak/baseline", "wall/baseline"]
    table = []
    for row, by_label in runs.items():
        base = by_label["baseline"]
        for label, got in by_label.items():
            if not got:
                continue

            def paired(key):
                pairs = [a[key] / b[key] for a, b in zip(got, base) if b[key] > 0]
                return median(pairs) if pairs and label != "baseline" else "-"

            rate = median([r["rate"] for r in got]) if "rate" in got[0] else "-"
            table.append([row, label, median([r["wall"] for r in got]), rate,
                          median([r["start"] for r in got]) / 1024,
                          median([r["peak"] for r in got]) / 1024,
                          median([r["peak"] - r["start"] for r in got]) / 1024, paired("peak"),
                          paired("wall")])
    return header, table


def print_baseline(h, rows):
    print_table("Beside the build before (BENCH_BASELINE)", h, rows,
                f"baseline: {BASELINE}. Both programs run with the same settings (ListenBacklog"
                "=4096, KeepLists off), fetch the same files from the same servers (FTP: a vsftpd"
                " on port 21, as the build before dials no other) and are sent to by the same"
                " client, the two interleaved in every round; ratios pair each round. start: VmRSS"
                " before the row; growth: peak - start. Downloads: VmHWM reset before the send."
                " Intake: a fresh instance of each per round, sent"
                f" {BASELINE_MESSAGES} messages by 64 senders from {SOURCES} addresses.")
    write_csv("baseline.csv", h, rows)


def baseline_targets(runs, add):
    for row, by_label in (runs or {}).items():
        got, base = by_label["skelmer"], by_label["baseline"]
        pairs = [a["peak"] / b["peak"] for a, b in zip(got, base) if b["peak"] > 0]
        if pairs:
            v = median(pairs)
            add(f"{row}: peak RSS / the build before", f"{v:.2f}"
                f" ({median([r['peak'] for r in got]) / 1024:.1f} /"
                f" {median([r['peak'] for r in base]) / 1024:.1f} MiB)", "<= 1.10", v <= 1.1)
            grown = [(a["peak"] - a["start"] - b["peak"] + b["start"]) / 1024
                     for a, b in zip(got, base)]
            add(f"{row}: growth over the start beside the build before's",
                f"{median(grown):+.1f} MiB", "report", True)
        lost = sum(r.get("failed", 0) for r in got + base)
        if lost:
            add(f"{row}: messages lost beside the build before", f"{lost:.0f}", "0", False)


# ---------------------------------------------------------------- plot


def plot(http, ftp):
    if not shutil.which("gnuplot"):
        log("gnuplot missing: no plot")
        return
    script = [f'set terminal pngcairo size 1100,480 font "sans,10"',
              f'set output "{RESULTS}/throughput.png"', "set multiplot layout 1,2",
              "set logscale x 2", 'set xlabel "file size (MiB)"', 'set ylabel "MiB/s (median)"',
              "set key top left", "set grid"]
    for kind, results in (("HTTP", http), ("FTP", ftp)):
        if not results:
            continue
        tools = list(next(iter(results.values())).keys())
        plots = []
        for tool in tools:
            data = RESULTS / f"plot-{kind.lower()}-{tool}.dat"
            with open(data, "w") as f:
                for size, by_tool in results.items():
                    wall = median([r[0] for r in by_tool[tool]]) if by_tool[tool] else 0
                    if wall > 0:  # no point for a transfer below the clock's resolution
                        f.write(f"{size} {size / wall}\n")
            plots.append(f'"{data}" using 1:2 with linespoints title "{tool}"')
        script += [f'set title "{kind} download from loopback"', "plot " + ", ".join(plots)]
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)


# ---------------------------------------------------------------- targets


def target_rows(http, https, ftp, peaks, intake, idle, wakeups, flood, storm=None, storm32=None,
                baseline=None):
    rows = []

    def add(name, value, goal, ok):
        rows.append([name, value, goal, "holds" if ok else "MISSES"])

    baseline_targets(baseline, add)

    # The program against the 1 MiB-pipe splice floor: at least 0.9 of its speed and CPU.
    for kind, results in (("HTTP", http), ("FTP", ftp)):
        size = max(results) if results else None
        if size is None:
            continue
        prog, floor = results[size].get("skelmer", []), results[size].get("splice-floor", [])
        if prog and floor:
            wall = median([b[0] / a[0] for a, b in zip(prog, floor) if a[0] > 0])
            cpu = median([b[1] / a[1] for a, b in zip(prog, floor) if a[1] > 0])
            add(f"{kind} {size} MiB program / splice floor, speed (floor wall / program wall)",
                f"{wall:.2f}", ">= 0.90", wall >= 0.9)
            add(f"{kind} {size} MiB program / splice floor, CPU (floor cpu / program cpu)",
                f"{cpu:.2f}", ">= 0.90", cpu >= 0.9)
            peak = median([a[2] for a in prog]) / 1024
            add(f"{kind} {size} MiB peak RSS (program)", f"{peak:.1f} MiB", "report", True)

    for kind, results in (("HTTP", http), ("FTP", ftp)):
        size = max(results) if results else None
        if size is None:
            continue
        r = results[size]
        client, curl = r.get("skelmer-client", []), r.get("curl", [])
        if client and curl:
            wall = median([a[0] / b[0] for a, b in zip(client, curl)])
            cpu = median([a[1] / b[1] for a, b in zip(client, curl) if b[1] > 0])
            add(f"{kind} {size} MiB wall / curl (client)", f"{wall:.2f}", "<= 0.70", wall <= 0.7)
            add(f"{kind} {size} MiB cpu / curl (client)", f"{cpu:.2f}", "<= 1.00", cpu <= 1.0)
        prog = r.get("skelmer", [])
        if prog and curl:
            wall = median([a[0] / b[0] for a, b in zip(prog, curl)])
            cpu = median([a[1] / b[1] for a, b in zip(prog, curl) if b[1] > 0])
            add(f"{kind} {size} MiB wall / curl (program)", f"{wall:.2f}", "<= 0.70", wall <= 0.7)
            add(f"{kind} {size} MiB cpu / curl (program)", f"{cpu:.2f}", "<= 1.00", cpu <= 1.0)
    if https:
        size = max(https)
        r = https[size]
        curl = r.get("curl", [])
        floor = r.get("floor", [])
        for tool in ("skelmer-client", "skelmer"):
            runs = r.get(tool, [])
            if runs and floor:
                speed = median([b[0] / a[0] for a, b in zip(runs, floor) if a[0] > 0])
                add(f"HTTPS {size} MiB speed / floor ({tool}, floor wall / its wall)",
                    f"{speed:.2f}", ">= 0.90", speed >= 0.9)
        for tool in ("skelmer-client", "skelmer"):
            runs = r.get(tool, [])
            if runs and curl:
                wall = median([a[0] / b[0] for a, b in zip(runs, curl)])
                add(f"HTTPS {size} MiB wall / curl ({tool})", f"{wall:.2f}", "<= 1.00", wall <= 1.0)
            if runs:
                peak = median([a[2] for a in runs]) / 1024
                add(f"HTTPS {size} MiB peak RSS ({tool})", f"{peak:.1f} MiB", "< 40 MiB", peak < 40)
    if peaks:
        sizes = sorted({s for _, s in peaks})
        for tool in ("skelmer-client", "skelmer"):
            big, small = peaks.get((tool, sizes[-1])), peaks.get((tool, sizes[0]))
            if big is None:
                continue
            add(f"peak RSS at {sizes[-1]} MiB ({tool})", f"{big:.1f} MiB", "< 40 MiB", big < 40)
            add(f"RSS growth {sizes[0]}->{sizes[-1]} MiB ({tool})", f"{big - small:.2f} MiB",
                "< 1 MiB", big - small < 1)
    one = intake.get("1 sender", {})

    def rate(tool):
        return [r["rate"] for r in one.get(tool, [])]

    def paired(a, b):
        return median([x / y for x, y in zip(rate(a), rate(b)) if y > 0])

    if rate("skelmer-bl4096") and rate("floor"):
        v = paired("skelmer-bl4096", "floor")
        add("intake rate / faster floor, 1 sender, ListenBacklog=4096", f"{v:.2f}", ">= 0.80",
            v >= 0.8)
    if rate("skelmer") and rate("aria2"):
        v = paired("skelmer", "aria2")
        add("intake rate / aria2, empty queues", f"{v:.2f}", ">= 3", v >= 3)
    qname, aname = f"skelmer+{QUEUE}q", f"aria2+{ARIA_QUEUE}q"
    if rate(qname) and rate(aname):
        v = paired(qname, aname)
        add(f"intake rate / aria2, {QUEUE} vs {ARIA_QUEUE} queued", f"{v:.2f}", ">= 10", v >= 10)
    if rate(qname) and rate("skelmer"):
        v = paired(qname, "skelmer")
        add(f"intake rate with {QUEUE} queued / empty", f"{v:.2f}", ">= 0.90", v >= 0.9)
    for label in ("16 senders", "64 senders", "256 senders"):
        runs = intake.get(label, {})
        wide, floor, aria = (runs.get(t, []) for t in ("skelmer-bl4096", "floor", "aria2"))
        if wide and floor:
            v = median([a["rate"] / b["rate"] for a, b in zip(wide, floor) if b["rate"] > 0])
            add(f"intake rate / faster floor, {label}, backlogs 4096", f"{v:.2f}", ">= 0.80",
                v >= 0.8)
        if wide and label == "64 senders":
            peak = median([r.get("peak_kib", -1) for r in wide]) / 1024
            add("intake, 64 senders: peak RSS of the program", f"{peak:.1f} MiB", "report", True)
        if wide and aria:
            v = median([a["rate"] / b["rate"] for a, b in zip(wide, aria) if b["rate"] > 0])
            add(f"intake rate / aria2, {label}, ListenBacklog=4096", f"{v:.2f}", ">= 2", v >= 2)
        if wide:
            lost = sum(r["failed"] for r in wide)
            add(f"messages lost, {label}, ListenBacklog=4096", f"{lost:.0f}", "0", lost == 0)
            secs = min(r.get("secs", 0) for r in wide)
            add(f"intake row length, {label}", f"{secs:.1f} s", ">= 3 s", secs >= 3)
    if storm:
        add(f"storm of {STORM} from one address: downloads done in {STORM_SECS} s",
            f"{storm['downloads']}", f">= {storm['ticks'] - 1}",
            storm["downloads"] >= storm["ticks"] - 1)
        add("storm: valid senders' reply within 250 ms of connect()",
            f"{storm['within_250ms']}/{storm['tries']}", ">= 95/100",
            storm["within_250ms"] * 100 >= 95 * storm["tries"] and storm["tries"] > 0)
        if storm.get("window_s") is not None:
            add("storm: Configure's dialog on the screen after the click",
                f"{storm['window_s']:.2f} s", "<= 0.5 s", storm["window_s"] <= 0.5)
    if storm32:
        got, floor = storm32.get("skelmer", 0), max(storm32.get("floor-epoll", 0),
                                                     storm32.get("floor-pool", 0))
        add("32 addresses x 200 silent/s: senders that keep sending, through",
            f"{got}/20 (floors: epoll {storm32.get('floor-epoll', 0)}, pool"
            f" {storm32.get('floor-pool', 0)})", ">= 18, >= the better floor - 2",
            got >= 18 and got >= floor - 2)
    if flood:
        add(f"flood of {FLOOD}+20: valid sender's reply", f"{flood.get('max_ms', -1):.1f} ms",
            "<= 50 ms", flood.get("ok", 0) == 1 and 0 <= flood.get("max_ms", -1) <= 50)
        add("flood: valid URL fetched, queued downloads done",
            f"{'yes' if flood['valid_fetched'] else 'no'}, {flood['queued_landed']}/{FLOOD_QUEUE}",
            f"yes, {FLOOD_QUEUE}/{FLOOD_QUEUE}",
            flood["valid_fetched"] and flood["queued_landed"] == FLOOD_QUEUE)
        add("flood: peak RSS of the program", f"{flood['peak_mib']:.1f} MiB", "< 64 MiB",
            flood["peak_mib"] < 64)
    if wakeups is not None:
        add("wake-ups/s, transfer waiting on a silent server", f"{wakeups:.1f}", "<= 10",
            wakeups <= 10)
    if idle:
        ok = idle.get("held", 0) >= IDLE * 0.99
        add(f"fresh sender, {IDLE} idle connections: max reply",
            f"{idle['max_ms']:.1f} ms (p99 {idle['p99_ms']:.1f})", "<= 50 ms",
            ok and idle["max_ms"] <= 50)
    return ["target", "measured", "goal", "verdict"], rows


# ---------------------------------------------------------------- main


def machine_line():
    model = "?"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    return (f"{time.strftime('%Y-%m-%d %H:%M:%S %Z')}  {os.uname().nodename}  nproc={os.cpu_count()}"
            f"  cpu={model}  kernel={os.uname().release}")


def main():
    if BASELINE and not os.access(BASELINE, os.X_OK):
        raise RuntimeError(f"BENCH_BASELINE: {BASELINE} is no program")
    shutil.rmtree(TMP, ignore_errors=True)
    TMP.mkdir(parents=True)
    www = TMP / "www"
    print(f"# Skelmer benchmarks  {machine_line()}")
    print(f"# rounds={ROUNDS} sizes={SIZES_MIB} MiB big={BIG_MIB} MiB queue={QUEUE} "
          f"aria2 queue={ARIA_QUEUE} idle={IDLE} messages={MESSAGES}{' (quick)' if QUICK else ''}")
    sys.stdout.flush()
    if ONLY == ["web"]:  # needs no files, servers or certificates
        return web_bench.web_bench(sys.modules[__name__])

    sizes = list(SIZES_MIB)
    big = []
    if BIG_MIB:
        free = shutil.disk_usage(TMP).free
        if free > (2 * BIG_MIB + max(sizes) * 3) * MIB + 4096 * MIB:
            big = [BIG_MIB]
        else:
            log(f"only {free // MIB} MiB free: the {BIG_MIB} MiB memory run is left out")
    log("making the files")
    files = make_files(www, sorted(set(sizes + big + [64])))

    global TRUST_DIR
    pki, TRUST_DIR = make_certificates()
    http_port, https_port = start_nginx(www, pki)
    if ONLY:
        return only(www, http_port, https_port)
    ftp_port = start_vsftpd(www)
    program = start_skelmer("skelmer-http")
    log(f"nginx :{http_port} and :{https_port}, vsftpd :{ftp_port}, skelmer :{program[1]}")

    http_tools = ["splice-floor", "skelmer-client", "skelmer", "curl", "wget", "aria2"]
    http = download_bench("http", {s: files[s] for s in sizes}, http_port, http_tools, program)
    h, rows = download_tables("http", http, http_tools, ["splice-floor", "curl", "wget", "aria2"])
    print_table("HTTP download (nginx, loopback)", h, rows,
                "wall: every tool alike, from the creation of its file to its last close (inotify),"
                " so connecting and the reply header are left out, and each run replaces the file"
                " the run before left. skelmer-client: bench_http_fetch (HttpClient + the"
                " program's waiter); skelmer: the running program, sent the URL with skelmer-send"
                " (the wait for its 2 s tick falls before the file is made). cpu: the whole"
                " process of a tool; the program's CPU from the send to the close. peak: a tool's"
                " ru_maxrss; the program's VmHWM since the send.")
    write_csv("http.csv", h, rows)

    https_tools = ["tls-floor", "tls-floor-256k", "skelmer-client", "skelmer", "curl"]
    https = download_bench("https", {s: files[s] for s in sizes}, https_port, https_tools, program)
    add_best_floor(https)
    h, rows = download_tables("https", https, https_tools, ["floor", "curl"])
    print_table("HTTPS download (nginx, TLS 1.3 with AES-128-GCM on loopback, a certificate made"
                " for the run)", h, rows,
                "timed as above. tls-floor: bench_tls_floor (handshake with verification, one GET,"
                " SSL_read_ex into 1 MiB, write when full); tls-floor-256k: the same with 256 KiB;"
                " floor: the faster of the two in each round. Every client trusts the system's"
                " store and the run's CA (curl --capath, the others SSL_CERT_DIR).")
    write_csv("https.csv", h, rows)

    ftp_tools = ["splice-floor", "skelmer-client", "skelmer", "curl", "wget"]
    ftp = download_bench("ftp", {s: files[s] for s in sizes}, ftp_port, ftp_tools, program)
    h, rows = download_tables("ftp", ftp, ftp_tools, ["splice-floor", "curl", "wget"])
    print_table("FTP download (vsftpd, active mode, loopback)", h, rows,
                "timed as above. splice-floor: bench_splice_floor (login, TYPE I, PORT, RETR, the"
                " data connection spliced through a 1 MiB pipe); skelmer-client: bench_ftp_fetch"
                " (FtpClient + the program's waiter); skelmer: the running program, sent"
                " ftp://127.0.0.1:PORT/file with skelmer-send.")
    write_csv("ftp.csv", h, rows)
    plot(http, ftp)

    first_files = make_files(www, [FIRST_MIB])
    h, rows = first_transfer_bench(first_files[FIRST_MIB], https_port, http_port)
    print_table(f"First transfer of {FIRST_MIB} MiB, and the two after it", h, rows,
                "timed as the downloads; the first makes its file, the later ones replace it."
                " not cached: the served file dropped from the page cache before the first (the"
                " server reads it from the disk); a program's first transfer starts with its next"
                " 2 s tick, up to 2 s later, so the floor runs once at once and once after a 2 s"
                " pause. fresh program: started for these three;"
                " running: one that has fetched over TLS before. first/later: the first over the"
                " median of the other two, paired by round.")
    write_csv("first.csv", h, rows)

    h, rows, storm = storm_bench(www, http_port)
    print_table("Storm from one address while downloads run (program)", h, rows,
                "downloads_done: fetched during the storm (one a tick at best); replies: valid"
                " senders from another address, timed from connect(); cpu: the program's.")
    write_csv("storm.csv", h, rows)

    h, rows, flood = flood_bench(www, http_port)
    print_table("Flood while downloads run (program)", h, rows,
                "opened_s: time to open the flood once (backlog 1); reply_ms: a valid sender's"
                " reply during the flood; peak: VmHWM during the flood.")
    write_csv("flood.csv", h, rows)

    mem_files = {s: files[s] for s in sorted(set([64] + big))}
    h, rows, peaks = memory_bench(mem_files, http_port, program)
    print_table("Memory by download size (HTTP)", h, rows,
                "skelmer-client: ru_maxrss of bench_http_fetch; skelmer: VmHWM of the running"
                " program, reset before each transfer.")
    write_csv("memory.csv", h, rows)
    stop(program[0])

    intake, queued = intake_bench()
    h, rows = intake_table(intake)
    print_table("Intake: one connection per message", h, rows,
                f"skelmer+{QUEUE}q: the program with {QUEUE} entries queued; skelmer-blN: with"
                f" ListenBacklog=N; every row runs {INTAKE_SECS} s. floor-pool: 64 threads"
                " blocking in accept on one socket; floor-epoll: 8 threads, an epoll set each"
                " with the socket (EPOLLEXCLUSIVE); both read the message, compare the password,"
                " send the 16 bytes and wait for the close, backlog 4096; floor: the faster of the"
                " two in each round (rate/floor pairs each run with it). aria2: aria2.addUri over"
                f" JSON-RPC, one POST per connection. Concurrent senders come from {SOURCES}"
                " loopback addresses. peak: VmHWM of skelmer-bl4096 during the row.")
    write_csv("intake.csv", h, rows)

    h, rows, storm32 = storm_row_bench()
    print_table("32 addresses, 200 silent connections a second each, and senders that keep"
                " sending", h, rows,
                "20 senders from 127.0.0.1 one after another, each sending its message a byte"
                " every 30 ms, while 127.0.0.2-33 dial silent connections (ListenBacklog=4096,"
                " floors as above).")
    write_csv("storm32.csv", h, rows)

    baseline = None
    if BASELINE:
        (h, rows), baseline = baseline_bench(www, http_port)
        print_baseline(h, rows)

    if not out_of_time():
        keep_bench.keep_bench(sys.modules[__name__])
    if not out_of_time():
        web_bench.web_bench(sys.modules[__name__])

    idle = None
    if not out_of_time():
        h, rows, idle = idle_bench(queued)
        print_table("Intake with idle connections held open (program)", h, rows,
                    f"latency of a fresh sender's reply while the idle ones are held; "
                    f"connecting them took {idle.get('hold_secs', 0):.1f}s (backlog 1).")
        write_csv("idle.csv", h, rows)
    stop(queued[0])

    h, rows, wakeups = wakeup_bench()
    print_table("Wake-ups while a transfer waits (program)", h, rows,
                "voluntary context switches of all the program's threads per second, while its"
                " HTTP client waits for a reply that never comes.")
    write_csv("wakeups.csv", h, rows)

    h, rows = target_rows(http, https, ftp, peaks, intake, idle, wakeups, flood, storm, storm32,
                          baseline)
    print_table("Targets", h, rows)
    write_csv("targets.csv", h, rows)
    write_csv("runs.csv", ["benchmark", "condition", "tool", "round", "metric", "value"], RAW)
    print(f"\n# total {time.monotonic() - START:.0f}s; CSV and throughput.png in {RESULTS}")


def only_downloads(www, http_port, kind, https_port=None):
    """The largest size of one download table, the program against its floor and the client."""
    size = max(SIZES_MIB)
    files = make_files(www, [size])
    program = start_skelmer(f"skelmer-{kind}")
    port = {"http": http_port, "https": https_port}.get(kind) or start_vsftpd(www)
    if kind == "https":
        port = https_port
        tools = ["tls-floor", "tls-floor-256k", "skelmer-client", "skelmer", "curl"]
        results = download_bench(kind, files, port, tools, program)
        add_best_floor(results)
        h, rows = download_tables(kind, results, tools, ["floor", "curl"])
    else:
        tools = ["splice-floor", "skelmer-client", "skelmer", "curl"]
        results = download_bench(kind, files, port, tools, program)
        h, rows = download_tables(kind, results, tools, ["splice-floor", "curl"])
    print_table(f"{kind.upper()} download", h, rows)
    write_csv(f"{kind}.csv", h, rows)
    stop(program[0])
    return results


def only(www, http_port, https_port=None):
    """The parts named in BENCH_ONLY ("storm", "intake"), with their targets."""
    storm, intake, storm32 = None, {}, None
    if "storm" in ONLY:
        h, rows, storm = storm_bench(www, http_port)
        print_table("Storm from one address while downloads run (program)", h, rows)
        write_csv("storm.csv", h, rows)
    if "keep" in ONLY:
        keep_bench.keep_bench(sys.modules[__name__])
    if "web" in ONLY:
        web_bench.web_bench(sys.modules[__name__])
    if "intake" in ONLY:
        intake, queued = intake_bench()
        stop(queued[0])
        h, rows = intake_table(intake)
        print_table("Intake: one connection per message", h, rows)
        write_csv("intake.csv", h, rows)
    if "storm32" in ONLY:
        h, rows, storm32 = storm_row_bench()
        print_table("32 addresses, 200 silent connections a second each", h, rows)
        write_csv("storm32.csv", h, rows)
    downloads = {}
    for kind in ("http", "https", "ftp"):
        if kind in ONLY:
            downloads[kind] = only_downloads(www, http_port, kind, https_port)
    baseline = None
    if "baseline" in ONLY:
        if not BASELINE:
            raise RuntimeError("BENCH_ONLY=baseline needs BENCH_BASELINE")
        (h, rows), baseline = baseline_bench(www, http_port)
        print_baseline(h, rows)
    h, rows = target_rows(downloads.get("http", {}), downloads.get("https", {}),
                          downloads.get("ftp", {}), {}, intake,
                          None, None, None, storm, storm32, baseline)
    print_table("Targets", h, rows)
    write_csv("targets.csv", h, rows)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        main()
    finally:
        stop_all()
        if os.environ.get("BENCH_KEEP_TMP", "") in ("", "0"):
            shutil.rmtree(TMP, ignore_errors=True)
