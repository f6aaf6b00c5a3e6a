"""The web view's figures with a long list: the state call's time a page, the window thread's
hold by it, and the CPU of 100 clients polling once a second (bench_web_view, which runs the
window's lists and the view in one process with nothing fetched). Driven by bench.py, whose
helpers it takes as `b`."""
import base64
import json
import os
import socket
import subprocess
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def load():
    return "/".join(f"{v:.1f}" for v in os.getloadavg())


def measure(b, entries, seconds):
    """bench_web_view's "name value" lines as a dict of floats."""
    run = subprocess.run([str(b.BIN / "bench_web_view"), str(entries), str(seconds)],
                         capture_output=True, text=True, timeout=600 + seconds,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    values = {}
    for line in run.stdout.splitlines():
        name, _, value = line.partition(" ")
        try:
            values[name] = float(value)
        except ValueError:
            pass
    if run.returncode != 0:
        b.log(f"bench_web_view ended with {run.returncode}: {run.stderr.strip()[-300:]}")
    return values


class Trickle(BaseHTTPRequestHandler):
    """A large file sent slowly, so that a transfer stays in work while the pollers run."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(1 << 30))
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"x" * 65536)
                time.sleep(0.1)
        except OSError:
            pass


def poll_all(port, auth, pollers, seconds):
    """`pollers` clients, each asking for the state once a second on a new connection."""
    stop = time.monotonic() + seconds
    request = (f"GET /api/state?current=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: {auth}"
               "\r\nConnection: close\r\n\r\n").encode()

    def poller(i):
        due = time.monotonic() + i / pollers
        while due < stop:
            time.sleep(max(0.0, due - time.monotonic()))
            due += 1
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(request)
                while s.recv(65536):
                    pass

    threads = [threading.Thread(target=poller, args=(i,)) for i in range(pollers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def running_poll_cpu(b, queued, seconds):
    """The running program's CPU share while a transfer is in work and `queued` entries wait,
    without pollers and with 100; (without, with) in percent of one core."""
    trickle = ThreadingHTTPServer(("127.0.0.1", 0), Trickle)
    threading.Thread(target=trickle.serve_forever, daemon=True).start()
    web_port = b.free_port()
    proc, _, _ = b.start_skelmer("web-running", f"WebPort={web_port}\n")
    try:
        b.wait_listening(web_port)  # the view starts after the listener
        auth = "Basic " + base64.b64encode(f"u:{b.PASSWORD}".encode()).decode()
        url = f"http://127.0.0.1:{web_port}/api/queue"

        def post(body, token=""):
            request = urllib.request.Request(url, data=json.dumps(body).encode(), headers={
                "Authorization": auth, "X-Skelmer-Token": token})
            try:
                return urllib.request.urlopen(request, timeout=30)
            except urllib.error.HTTPError as e:
                return e
        token = post({"urls": []}).headers["X-Skelmer-Token"]
        where = f"http://127.0.0.1:{trickle.server_address[1]}/"
        post({"urls": [where + "big"] + [where + f"waits-{i}" for i in range(queued)]}, token)
        time.sleep(4)  # the first tick starts the transfer

        def share(pollers):
            cpu0, t0 = b.proc_cpu(proc.pid), time.monotonic()
            if pollers:
                poll_all(web_port, auth, pollers, seconds)
            else:
                time.sleep(seconds)
            return 100 * (b.proc_cpu(proc.pid) - cpu0) / (time.monotonic() - t0)
        return share(0), share(100)
    finally:
        b.stop(proc)
        trickle.shutdown()


def web_bench(b):
    """The rows of the web view's figures against the issue's goals; returns them."""
    entries = 100000 if b.QUICK else 1000000
    seconds = 5 if b.QUICK else 20
    before = load()
    v = measure(b, entries, seconds)
    running = running_poll_cpu(b, 5000, 5 if b.QUICK else 10)
    after = load()

    def get(name):
        return v.get(name, float("nan"))

    def verdict(ok):
        return "holds" if ok else "misses"

    rows = [
        [f"state call over HTTP, {entries:,} queued, a page of 1,000 ({get('page_bytes'):.0f} B)",
         f"median {get('call_median'):.2f} ms, p99 {get('call_p99'):.2f}, max "
         f"{get('call_max'):.2f}", "< 50 ms", verdict(get("call_max") < 50)],
        ["the window's thread held by one call: its longest event while polled back to back",
         f"{get('event_cpu_max'):.2f} ms of its CPU ({get('event_wall_max'):.2f} ms wall); "
         f"the read alone median {get('read_median'):.2f}, max {get('read_max'):.2f}",
         "<= 1 ms", verdict(get("event_cpu_max") <= 1)],
        ["gaps of a 1 ms timer on the window's thread, polled back to back",
         f"wall p99.9 {get('gap_busy_p999'):.2f} ms, max {get('gap_busy_max'):.2f} (no client: "
         f"{get('gap_idle_p999'):.2f}, {get('gap_idle_max'):.2f}); its CPU between ticks p99.9 "
         f"{get('cpu_gap_busy_p999'):.2f}, max {get('cpu_gap_busy_max'):.2f}",
         "<= 1 ms over the interval",
         verdict(get("cpu_gap_busy_p999") <= 1
                 and get("gap_busy_p999") <= max(get("gap_idle_p999"), 1) + 1)],
        [f"100 clients polling once a second ({get('poll_seconds'):.0f} s, a new connection a "
         "poll), CPU of the whole program",
         f"{get('poll_cpu_percent'):.2f}% of one core"
         f"{'' if get('poll_all_answered') == 1 else ' (some polls failed)'}", "< 5%",
         verdict(get("poll_cpu_percent") < 5 and get("poll_all_answered") == 1)],
        ["the same while a transfer is in work and 5,000 wait (the running program)",
         f"{running[1]:.2f}% of one core (without pollers {running[0]:.2f}%)", "< 5%",
         verdict(running[1] < 5)],
    ]
    header = ["figure", "measured", "goal", "verdict"]
    b.print_table(f"Web view ({entries:,} entries; load average {before} before, {after} after)",
                  header, rows,
                  "bench_web_view: the main window's lists (offscreen) and the web view in one "
                  "process, nothing fetched; one client calls the state for random pages back to "
                  "back on keep-alive (2,000 calls). Held: the longest event the window's thread "
                  "handled meanwhile (the view's queued calls), in the thread's CPU time, which "
                  "the machine's other work does not stretch, and in wall time; the read alone: "
                  "WebWiring::Read called directly. Gaps: a 1 ms precise timer on the window's "
                  "thread, beside the same timer with no client (the machine's own "
                  "preemption); a gap's CPU is what the thread did between two ticks (two calls "
                  "may fall between them). While a transfer is in work: the program itself, "
                  "fetching from a server that trickles 640 KB/s, 100 pollers of page 0 as "
                  "above.")
    b.write_csv("web.csv", header, rows)
    b.raw("web", str(entries), "skelmer", 0, **v)
    return rows
