#!/usr/bin/python3
"""With KeepLists=1 the web view's OK is a promise: URLs the page was told are queued are there
after a kill -9 right after the answer. Against the built program on 127.0.0.1."""
import argparse
import base64
import json
import os
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from free_port import free_port

PASSWORD = "kept pass"
AUTH = "Basic " + base64.b64encode(f"u:{PASSWORD}".encode()).decode()


def call(port, path, body=None, token=""):
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}{path}", method="POST" if body is not None else "GET",
        data=json.dumps(body).encode() if body is not None else None,
        headers={"Authorization": AUTH, "X-Skelmer-Token": token,
                 "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=10) as r:
            return r.status, r.headers, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, e.headers, json.loads(e.read())


def start(program, env, top, run):
    log = open(os.path.join(top, f"record-{run}"), "w+")
    return subprocess.Popen([program], env=env, cwd=top, stdout=subprocess.DEVNULL,
                            stderr=log), log


def wait_for(log, text, limit=20):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        log.seek(0)
        if text in log.read():
            return
        time.sleep(0.05)
    log.seek(0)
    raise AssertionError(f"no {text!r} in the record:\n{log.read()}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--skelmer", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as top:
        config, downloads = os.path.join(top, "cfg"), os.path.join(top, "dl")
        os.mkdir(config)
        os.mkdir(downloads)
        port, web_port = free_port(), free_port()
        with open(os.path.join(config, "Skelmer.ini"), "w") as f:
            f.write(f"[Main]\nPort={port}\nPassword={PASSWORD}\nDownloadTo={downloads}\n"
                    f"KeepLists=1\nWebPort={web_port}\n")
        env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=top, XDG_DATA_HOME=top + "/data",
                   XDG_RUNTIME_DIR=top, QT_QPA_PLATFORM="offscreen")
        # Nothing answers on port 9 of loopback: each URL fails and stays kept, in one list or
        # the other.
        urls = [f"http://127.0.0.1:9/kept-{i}.bin" for i in range(20)]
        program, log = start(args.skelmer, env, top, 1)
        try:
            wait_for(log, f"web view on http://127.0.0.1:{web_port}/")
            status, headers, _ = call(web_port, "/api/queue", {"urls": urls[:1]})
            assert status == 409, status
            token = headers["X-Skelmer-Token"]
            for url in urls:
                status, _, answer = call(web_port, "/api/queue", {"urls": [url]}, token)
                assert status == 200 and answer == {"queued": 1}, (status, answer)
            program.send_signal(signal.SIGKILL)  # right after the last OK
            program.wait()
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        program, log = start(args.skelmer, env, top, 2)
        try:
            wait_for(log, f"web view on http://127.0.0.1:{web_port}/")
            status, _, state = call(web_port, "/api/state")
            assert status == 200, status
            kept = state["current"]["entries"] + [e.split(" ")[0] for e in state["errors"]["entries"]]
            missing = [u for u in urls if u not in kept]
            assert not missing, f"lost after their OK: {missing}"
            print(f"all {len(urls)} URLs kept across kill -9")
        finally:
            program.terminate()
            program.wait(timeout=10)


if __name__ == "__main__":
    main()
