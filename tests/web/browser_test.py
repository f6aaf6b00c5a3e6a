#!/usr/bin/python3
"""The web view in a real browser (Debian's chromium through chromedriver) against the built
program and python's http.server, all on 127.0.0.1: log in, see URLs fetched, add, remove and
queue again through the page, clear the done list, and no script run from a list's text. With
--window the program runs with its window on an X server of its own (Xvfb), which must show each
change from the page at once. Screenshots go to the folder given by --shots."""
import argparse
import base64
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from free_port import free_port

PASSWORD = "web pass"
XSS = "<img src=x onerror=alert(1)>"


def wait(what, check, limit=30):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class Quiet(SimpleHTTPRequestHandler):
    """Serves the folder; a file named slow* at about 40 KB a second."""

    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        if not self.path.startswith("/slow"):
            return super().copyfile(source, outputfile)
        try:
            while block := source.read(4096):
                outputfile.write(block)
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the transfer was cancelled


def start_xvfb():
    """An X server on a display it picks itself; (process, ":N")."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    if not number:
        raise AssertionError("Xvfb did not start")
    return xvfb, ":" + number


class Window:
    """The program's main window on the X server, seen as its pixels."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.id = None

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, timeout=30).stdout

    def find(self):
        self.id = wait("the main window", lambda: self.run(
            "xdotool", "search", "--onlyvisible", "--name", "^Skelmer Server").split()[:1])[0]

    def pixels(self):
        return self.run("import", "-window", self.id, "rgb:-")

    def shot(self, path):
        # The whole screen: a box of the program over the window is part of what it shows.
        self.run("import", "-window", "root", path)

    def changes_at_once(self, what, act):
        """Runs `act` (a step on the page) on a still window, which must then look different
        within a second."""
        before = self.pixels()
        time.sleep(0.3)
        assert self.pixels() == before, "the window changes by itself: " + what
        act()
        wait("the window to show " + what, lambda: self.pixels() != before, limit=1)


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=1200,1400"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


# In the page's own script, at one moment: the page redraws a list when it changes, which
# leaves the driver's element handles stale.
def list_texts(driver, name):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll("
        "'section[data-list=\"' + arguments[0] + '\"] li .entry'), e => e.textContent);", name)


def click_in_row(driver, name, text, control):
    found = driver.execute_script(
        "for (const row of document.querySelectorAll("
        "'section[data-list=\"' + arguments[0] + '\"] li')) {"
        "  if (row.querySelector('.entry').textContent === arguments[1]) {"
        "    row.querySelector(arguments[2]).click(); return true; } }"
        "return false;", name, text, control)
    assert found, f"no entry {text!r} in {name}"


def select(driver, name, text):
    click_in_row(driver, name, text, "input[type=checkbox]")


def click(driver, name, act):
    driver.find_element(By.CSS_SELECTOR, f'section[data-list="{name}"] button[data-act="{act}"]').click()


def step(window, what, act):
    if window:
        window.changes_at_once(what, act)
    else:
        act()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--skelmer", required=True)
    ap.add_argument("--sender", required=True)
    ap.add_argument("--shots", required=True)
    ap.add_argument("--window", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.shots, exist_ok=True)

    with tempfile.TemporaryDirectory() as top:
        served, downloads, config = (os.path.join(top, d) for d in ("served", "dl", "cfg"))
        for d in (served, downloads, config):
            os.mkdir(d)
        for name in ("a.bin", "b.bin", "c.bin"):
            with open(os.path.join(served, name), "wb") as f:
                f.write(os.urandom(100000))
        with open(os.path.join(served, "slow.bin"), "wb") as f:
            f.write(os.urandom(1000000))  # 25 s at the slow pace
        files = ThreadingHTTPServer(("127.0.0.1", 0), partial(Quiet, directory=served))
        threading.Thread(target=files.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{files.server_address[1]}/"

        port, web_port = free_port(), free_port()
        with open(os.path.join(config, "Skelmer.ini"), "w") as f:
            f.write(f"[Main]\nPort={port}\nPassword={PASSWORD}\nDownloadTo={downloads}\n"
                    f"WebPort={web_port}\n")
        env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=top, QT_QPA_PLATFORM="offscreen",
                   SKELMER_PASSWORD=PASSWORD)
        xvfb, window = None, None
        if args.window:
            xvfb, display = start_xvfb()
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
            window = Window(display)
        record = open(os.path.join(top, "record"), "w+")
        program, driver = None, None

        def shots(name):
            driver.save_screenshot(os.path.join(args.shots, name + ".png"))
            if window:
                window.shot(os.path.join(args.shots, name + "-window.png"))
        try:
            program = subprocess.Popen([args.skelmer], env=env, cwd=top,
                                       stdout=subprocess.DEVNULL, stderr=record)

            def record_has(text):
                record.seek(0)
                return text in record.read()
            wait("the web view", lambda: record_has(f"web view on http://127.0.0.1:{web_port}/"))
            wait("the listener", lambda: record_has(f"listening on 0.0.0.0:{port}"))
            if window:
                window.find()
            subprocess.run([args.sender, "--port", str(port), base + "a.bin"], env=env,
                           check=True, stdout=subprocess.DEVNULL)

            driver = start_browser(os.path.join(top, "profile"))
            auth = base64.b64encode(f"operator:{PASSWORD}".encode()).decode()
            driver.execute_cdp_cmd("Network.enable", {})
            driver.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                                   {"headers": {"Authorization": "Basic " + auth}})
            driver.get(f"http://127.0.0.1:{web_port}/")
            wait("the first state", lambda: driver.find_element(By.TAG_NAME, "body")
                 .get_attribute("data-ready") == "yes")
            wait("a.bin done", lambda: base + "a.bin" in list_texts(driver, "done"))
            shots("1-done")

            # Two URLs through the text area, a missing one that fails, the hostile row, and
            # one whose password the page hides (the client reads its user part as a port, so
            # it fails too).
            secret = f"http://user:hunter2@127.0.0.1:{files.server_address[1]}/p.bin"
            area = driver.find_element(By.ID, "add-text")
            area.send_keys("\n".join([base + "b.bin", base + "c.bin", base + "late.bin", XSS,
                                      secret]))
            driver.find_element(By.ID, "add").click()
            wait("b and c done", lambda: {base + "b.bin", base + "c.bin"} <=
                 set(list_texts(driver, "done")))
            assert record_has("queued 5 URLs from the web page")
            errors = wait("three errors", lambda: len(list_texts(driver, "errors")) == 3 and
                          list_texts(driver, "errors"))
            masked = next(t for t in errors if t.startswith("http://user:***@"))
            assert not any("hunter2" in t for t in errors), errors
            assert any(t.startswith(base + "late.bin ") for t in errors), errors
            assert XSS + " Invalid Type" in errors, errors
            assert driver.find_elements(By.CSS_SELECTOR, "section.list img") == []
            try:
                driver.switch_to.alert
                raise AssertionError("a script of the list ran")
            except NoAlertPresentException:
                pass
            shots("2-added")

            # Remove one done entry; queue the failed one again once its file is there.
            select(driver, "done", base + "b.bin")
            step(window, "b.bin removed", lambda: click(driver, "done", "remove"))
            wait("b.bin gone", lambda: base + "b.bin" not in list_texts(driver, "done"))
            assert base + "c.bin" in list_texts(driver, "done")
            with open(os.path.join(served, "late.bin"), "wb") as f:
                f.write(b"late")
            select(driver, "errors", next(t for t in errors if t.startswith(base + "late.bin ")))
            click(driver, "errors", "requeue")
            wait("late.bin done", lambda: base + "late.bin" in list_texts(driver, "done"))
            assert list_texts(driver, "errors") == [XSS + " Invalid Type", masked]
            # "show" reveals one entry's password.
            click_in_row(driver, "errors", masked, "button.show")
            wait("password shown", lambda: any(t.startswith(secret + " ")
                                               for t in list_texts(driver, "errors")))
            shots("3-requeued")
            with open(os.path.join(downloads, "late.bin"), "rb") as f:
                assert f.read() == b"late"
            step(window, "the done list cleared", lambda: click(driver, "done", "clear"))
            wait("the done list empty", lambda: list_texts(driver, "done") == [])
            assert len(list_texts(driver, "errors")) == 2
            shots("4-cleared")

            # Removing the running URL ends its transfer, as deleting its line does.
            area.send_keys(base + "slow.bin")
            driver.find_element(By.ID, "add").click()
            wait("slow.bin running", lambda: driver.execute_script(
                "return document.getElementById('running-url').textContent") == base + "slow.bin")
            select(driver, "current", base + "slow.bin")
            click(driver, "current", "remove")
            wait("slow.bin cancelled", lambda: base + "slow.bin Cancelled" in
                 list_texts(driver, "errors"))
            assert list_texts(driver, "current") == [] and not record_has("done " + base + "slow")
            shots("5-running-removed")
            print("browser test passed; screenshots in", args.shots)
        finally:
            if driver:
                driver.quit()
            if program:
                program.terminate()
                try:
                    program.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    program.kill()
            files.shutdown()
            if xvfb:
                xvfb.terminate()
                xvfb.wait(timeout=10)
            record.seek(0)
            sys.stderr.write(re.sub(r"(?m)^", "  record: ", record.read()))


if __name__ == "__main__":
    main()
