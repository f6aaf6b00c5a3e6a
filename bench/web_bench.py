"""The web view's figures with a long list: the state call's time a page, the window thread's
hold by it, and the CPU of 100 clients polling once a second (bench_web_view, which runs the
window's lists and the view in one process with nothing fetched). Driven by bench.py, whose
helpers it takes as `b`."""
import os
import subprocess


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


def web_bench(b):
    """The rows of the web view's figures against the issue's goals; returns them."""
    entries = 100000 if b.QUICK else 1000000
    seconds = 5 if b.QUICK else 20
    before = load()
    v = measure(b, entries, seconds)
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
                  "may fall between them).")
    b.write_csv("web.csv", header, rows)
    b.raw("web", str(entries), "skelmer", 0, **v)
    return rows
