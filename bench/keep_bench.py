"""The kept lists' figures (KeepLists=1): intake against the same run without the store, one
sender's round trip beside an fsync of the same folder, start-up with a large store, an edit of
one line in a large list, and peak memory. Driven by bench.py, whose helpers it takes as `b`."""
import os
import shutil
import subprocess
import time
from pathlib import Path


MOUNTS = []  # tmpfs data folders to unmount at the end


def unmount_all():
    for path in MOUNTS:
        subprocess.run(["umount", "-l", str(path)], check=False)
    MOUNTS.clear()


def entries(b, full, quick):
    return full if not b.QUICK else quick


def fsync_ms(folder, count=200):
    """Median time of a 64-byte write and fsync of a file in `folder`, in ms."""
    path = Path(folder) / "fsync-probe"
    times = []
    with open(path, "wb") as f:
        for _ in range(count):
            f.write(b"x" * 64)
            t0 = time.perf_counter()
            f.flush()
            os.fsync(f.fileno())
            times.append((time.perf_counter() - t0) * 1000)
    path.unlink()
    return sorted(times)[len(times) // 2]


def home_env(base):
    return dict(os.environ, XDG_CONFIG_HOME=str(base / "config"), HOME=str(base / "home"),
                XDG_DATA_HOME=str(base / "data"), QT_QPA_PLATFORM="offscreen")


def fill_store(b, base, count, entry=None):
    """A store of `count` current entries; `entry` is (prefix, suffix) around each number."""
    env = home_env(base)
    subprocess.run([str(b.BIN / "bench_kept_lists"), "fill", str(count), *(entry or ())], env=env,
                   check=True)


def start_keeping(b, name, count, keep=True, tmpfs=False, entry=None):
    """The program with KeepLists=1 (or 0) and ListenBacklog=4096, as the intake bench runs it
    for many senders, and a store of `count` entries made before it starts;
    returns (Popen, port, base, seconds from start to listening)."""
    port = b.free_port()
    base = b.TMP / name
    shutil.rmtree(base, ignore_errors=True)
    for d in ("config", "home", "data", "downloads"):
        (base / d).mkdir(parents=True)
    if tmpfs:  # the store without a disk under it: what the program itself costs
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1g", "tmpfs", str(base / "data")],
                       check=True)
        MOUNTS.append(base / "data")
    if count:
        fill_store(b, base, count, entry)
    (base / "config" / "Skelmer.ini").write_text(
        f"[Main]\nPort={port}\nPassword={b.PASSWORD}\nDownloadTo={base / 'downloads'}\n"
        f"KeepLists={1 if keep else 0}\nListenBacklog=4096\n")
    t0 = time.monotonic()
    proc = subprocess.Popen([str(b.BIN / "skelmer")], cwd=base, env=home_env(base),
                            stdout=subprocess.DEVNULL, stderr=open(base / "stderr.txt", "w"))
    b.children.append((name, proc))
    b.wait_listening(port, seconds=120)
    return proc, port, base, time.monotonic() - t0


def intake_rows(b, rows, targets):
    keeping = start_keeping(b, "keep-intake", 0)
    plain = start_keeping(b, "plain-intake", 0, keep=False)
    on_tmpfs = start_keeping(b, "keep-tmpfs", 0, tmpfs=True) if os.geteuid() == 0 else None
    ratios = {16: [], 64: []}
    for rnd in range(b.ROUNDS):
        for threads in (16, 64):
            pair = {}
            order = [("keep", keeping), ("plain", plain)] + ([("tmpfs", on_tmpfs)] if on_tmpfs else [])
            for tool, prog in order if rnd % 2 == 0 else reversed(order):
                pair[tool] = b.intake_run(prog[1], threads, b.INTAKE_SECS * 200000,
                                          seconds=b.INTAKE_SECS)
                b.raw("keep", f"{threads} senders", tool, rnd, rate=pair[tool]["rate"],
                      p50_ms=pair[tool]["p50_ms"], failed=pair[tool]["failed"])
            ratios[threads].append(pair["keep"]["rate"] / max(pair["plain"]["rate"], 1))
            tmpfs_ratio = pair["tmpfs"]["rate"] / max(pair["plain"]["rate"], 1) if on_tmpfs else 0
            rows.append([f"{threads} senders, round {rnd + 1}", f"{pair['keep']['rate']:.0f}",
                         f"{pair['plain']['rate']:.0f}", f"{ratios[threads][-1]:.2f}",
                         f"{tmpfs_ratio:.2f}" if on_tmpfs else "-"])
    for threads, values in ratios.items():
        ratio = sorted(values)[len(values) // 2]
        targets.append([f"intake {threads} senders, KeepLists=1 / without", f"{ratio:.2f}",
                        ">= 0.50", "holds" if ratio >= 0.5 else "MISSES"])
    one_keep = b.intake_run(keeping[1], 1, b.MESSAGES)
    one_plain = b.intake_run(plain[1], 1, b.MESSAGES)
    sync = fsync_ms(keeping[2] / "data" / "skelmer")
    rows.append(["1 sender p50 ms (keep / plain / fsync)", f"{one_keep['p50_ms']:.2f}",
                 f"{one_plain['p50_ms']:.2f}", f"{sync:.2f}", "-"])
    ok = one_keep["p50_ms"] <= sync + 2.0
    targets.append(["1 sender round trip, KeepLists=1 (ms)", f"{one_keep['p50_ms']:.2f}",
                    f"<= fsync {sync:.2f} + 2", "holds" if ok else "MISSES"])
    b.stop(keeping[0])
    b.stop(plain[0])
    if on_tmpfs:
        b.stop(on_tmpfs[0])
        unmount_all()


def wait_loaded(base, seconds=120):
    """Until the program's record says every kept entry is in its box: it listens before."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if "kept lists loaded from" in (base / "stderr.txt").read_text(errors="replace"):
            return time.monotonic()
        time.sleep(0.05)
    raise RuntimeError(f"no 'kept lists loaded' line in {base / 'stderr.txt'}")


def start_rows(b, targets):
    count = entries(b, 2000000, 200000)
    prog = start_keeping(b, "keep-start", count)
    seconds = prog[3]
    started = time.monotonic() - seconds
    filled = wait_loaded(prog[2]) - started
    b.stop(prog[0])
    targets.append([f"start-up to listening with {count} kept entries (s)", f"{seconds:.2f}",
                    "< 5", "holds" if seconds < 5 else "MISSES"])
    targets.append([f"  until every kept entry is in its box (s)", f"{filled:.2f}", "-", "-"])
    return seconds


def edit_rows(b, targets):
    count = entries(b, 1000000, 100000)
    base = b.TMP / "keep-edit"
    shutil.rmtree(base, ignore_errors=True)
    (base / "data").mkdir(parents=True)
    (base / "home").mkdir()
    fill_store(b, base, count)
    out = subprocess.run([str(b.BIN / "bench_kept_lists"), "edit"], env=home_env(base),
                         capture_output=True, text=True).stdout
    values = {k: float(v) for k, _, v in (p.partition("=") for p in out.split()) if v}
    ms = values.get("edit_ms_p50", -1)
    targets.append([f"edit of one line in {count} entries, window's thread (ms)", f"{ms:.1f}",
                    "< 50", "holds" if 0 <= ms < 50 else "MISSES"])
    targets.append([f"  the same edit of a box that keeps nothing (ms)",
                    f"{values.get('bare_ms_p50', -1):.1f}", "-", "-"])
    return values


def memory_rows(b, targets):
    count = entries(b, 1000000, 100000)
    # The same entries the senders of the other program send (bench_intake_client's URLs).
    keeping = start_keeping(b, "keep-mem", count, entry=("gopher://bench/", ""))
    wait_loaded(keeping[2])
    time.sleep(2)
    keep_kib = b.proc_status_kib(keeping[0].pid, "VmHWM")
    b.stop(keeping[0])
    plain = start_keeping(b, "plain-mem", 0, keep=False)
    b.fill_program_queue(plain[1], count)
    time.sleep(2)
    plain_kib = b.proc_status_kib(plain[0].pid, "VmHWM")
    b.stop(plain[0])
    ratio = keep_kib / max(plain_kib, 1)
    targets.append([f"peak memory, {count} entries kept / the same list without (MiB)",
                    f"{keep_kib / 1024:.0f} / {plain_kib / 1024:.0f} = {ratio:.2f}", "<= 1.20",
                    "holds" if ratio <= 1.2 else "MISSES"])


def keep_bench(b):
    try:
        return run_all(b)
    finally:
        unmount_all()


def run_all(b):
    rows, targets = [], []
    intake_rows(b, rows, targets)
    header = ["condition", "keep", "without", "keep/without", "tmpfs/without"]
    b.print_table("Intake with KeepLists=1 (msgs/s, keep and without, paired rounds)", header,
                  rows,
                  "the same program twice, one keeping its lists in SQLite (every OK after the "
                  "fsync of its commit, commits shared), one without, both ListenBacklog=4096; "
                  "tmpfs: a third keeping its store on a tmpfs (as root), where an fsync costs "
                  "nothing, so the column is what the program's own work costs; fsync: a 64-byte "
                  "write and fsync in the store's folder, median of 200.")
    b.write_csv("keep_intake.csv", header, rows)
    start_rows(b, targets)
    edit_rows(b, targets)
    memory_rows(b, targets)
    b.print_table("Kept lists: targets", ["figure", "value", "goal", "verdict"], targets,
                  "start-up: from the program's start to its port answering; edit: the call that "
                  "types one character into a middle line of the current list, on the window's "
                  "thread, with the keeper, beside a box that keeps nothing; memory: VmHWM of the "
                  "program that loaded its kept entries, over the one that was sent the same "
                  "number of URLs without KeepLists.")
    b.write_csv("keep_targets.csv", ["figure", "value", "goal", "verdict"], targets)
    return targets
