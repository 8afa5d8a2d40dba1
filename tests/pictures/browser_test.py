#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The report page in a real browser.

    browser_test.py --check FACETOR-CHECK --out FOLDER [--corpus DIR [--tree FACETOR-TREE]]

Writes a page with facetor-check --html for a few hostile fixtures (and the
corpus, when given), opens it from the file system in headless Chromium
(background networking off, a fresh profile), and checks through the
DevTools protocol (over --remote-debugging-pipe, standard library only):
every row is there, the hostile names are text, every picture loaded and is
not blank in the screenshot, the sorting buttons sort, and the page asked
for nothing but files and data URIs.  A control page with an http image
shows that a request would have been seen.  The screenshots stay in FOLDER
(page.png, the whole page; page-top.png, the first screen; row-*.png).
With --tree, facetor-tree converts the corpus into FOLDER/tree and its
DST/index.html gets the same checks (screenshots tree-*.png).

Chromium is CHROMIUM (a name on PATH or a path) or the first of chromium,
chromium-browser on PATH.
Without it the test is skipped (status 77) on a developer's machine and
fails in CI (CI=true).
"""
import argparse
import base64
import fcntl
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77


def fail(message):
    print("browser_test: FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def find_chromium():
    named = os.environ.get("CHROMIUM")
    if named:
        return shutil.which(named)
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class DevTools:
    """The DevTools protocol over the pipe: NUL-terminated JSON messages,
    commands on the browser's descriptor 3, answers and events on 4."""

    def __init__(self, chromium, profile):
        cmd_read, cmd_write = os.pipe()
        res_read, res_write = os.pipe()
        # Far from 3 and 4, so that the child's dup2 cannot clobber one with the other.
        child_in = fcntl.fcntl(cmd_read, fcntl.F_DUPFD, 20)
        child_out = fcntl.fcntl(res_write, fcntl.F_DUPFD, 20)
        os.close(cmd_read)
        os.close(res_write)

        def wire():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        args = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-default-apps",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1400,1000",
                "--hide-scrollbars"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        args.append("about:blank")
        self.log = open(os.path.join(profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(args, preexec_fn=wire, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        os.close(child_in)
        os.close(child_out)
        self.write = os.fdopen(cmd_write, "wb", buffering=0)
        self.read = os.fdopen(res_read, "rb", buffering=0)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _message(self, deadline):
        while b"\0" not in self.buffer:
            if time.time() > deadline:
                fail("no answer from Chromium in time")
            chunk = self.read.read(1 << 20)
            if not chunk:
                fail("Chromium closed its DevTools pipe (see chromium.log)")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def send(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.write.write(json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            m = self._message(deadline)
            if m.get("id") == self.next_id:
                if "error" in m:
                    fail(method + ": " + json.dumps(m["error"]))
                return m.get("result", {})
            self.events.append(m)

    def wait_for(self, method, timeout=60):
        deadline = time.time() + timeout
        for i, m in enumerate(self.events):
            if m.get("method") == method:
                del self.events[i]
                return m
        while True:
            m = self._message(deadline)
            if m.get("method") == method:
                return m
            self.events.append(m)

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except SystemExit:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def decode_png(data):
    """8-bit RGB or RGBA, not interlaced (what Chromium writes), or 8-bit indexed (facetor-tree's pictures,
    each row's bytes then palette indices): (width, height, channels, rows)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 3, 6) or interlace:
        fail("unexpected PNG format %r" % (header,))
    channels = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def region(png, rect):
    """The pixels of a rectangle of the decoded screenshot, as (r, g, b) tuples."""
    width, height, channels, rows = png
    x0, y0 = max(0, int(rect["x"] + 0.5)), max(0, int(rect["y"] + 0.5))
    x1, y1 = min(width, int(rect["x"] + rect["width"])), min(height, int(rect["y"] + rect["height"]))
    pixels = []
    for y in range(y0, y1):
        row = rows[y]
        pixels.extend(tuple(row[x * channels:x * channels + 3]) for x in range(x0, x1))
    return pixels


def write_fixtures(folder):
    """ASE files with hostile names: markup and script in an object name and
    in a file name, quotes, an ampersand, bytes outside UTF-8."""
    hostile = b"<script>document.title='owned'</script><img src=x onerror=alert(1)>&'\xff"
    mesh = (b"\t*MESH {\n\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n"
            b"\t\t\t*MESH_VERTEX 0\t0.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX 1\t1.0\t0.0\t0.0\n"
            b"\t\t\t*MESH_VERTEX 2\t0.0\t1.0\t1.0\n\t\t}\n"
            b"\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n\t}\n}\n")
    text = b"*3DSMAX_ASCIIEXPORT\t200\n"
    for name in (hostile, b"second"):
        text += b"*GEOMOBJECT {\n\t*NODE_NAME \"" + name + b"\"\n" + mesh
    files = []
    for name in (b"hostile-object.ase", b"<svg onload=alert(2)>&\"q\"\xfe.ase"):
        path = os.path.join(os.fsencode(folder), name)
        with open(path, "wb") as f:
            f.write(text)
        files.append(path)
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--corpus")
    parser.add_argument("--tree", help="facetor-tree: its index.html of the corpus is checked too")
    options = parser.parse_args()

    chromium = find_chromium()
    if chromium is None:
        if os.environ.get("CI") == "true":
            fail("no Chromium, and CI must run this test: tools/install-deps")
        print("browser_test: skipped: no chromium on PATH (tools/install-deps installs it)")
        return SKIP

    out = os.path.abspath(options.out)
    shutil.rmtree(out, ignore_errors=True)
    fixtures = os.path.join(out, "fixtures")
    os.makedirs(fixtures)
    files = write_fixtures(fixtures)
    corpus = []
    if options.corpus and os.path.isdir(options.corpus):
        corpus = sorted(os.path.join(options.corpus, n) for n in os.listdir(options.corpus) if n.endswith(".ase"))
    else:
        print("browser_test: no corpus: the page holds the fixtures only")
    files += [os.fsencode(f) for f in corpus]
    page = os.path.join(out, "page.html")
    with open(page, "wb") as f:
        status = subprocess.call([os.fsencode(options.check), b"--html"] + files, stdout=f)
    if status not in (0, 1):
        fail("facetor-check --html ended with status %d" % status)
    control = os.path.join(out, "control.html")
    with open(control, "w") as f:
        f.write('<!DOCTYPE html><title>control</title><img src="http://127.0.0.1:9/control.png">\n')

    profile = tempfile.mkdtemp(prefix="facetor-chromium-")
    browser = DevTools(chromium, profile)
    try:
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime"):
            browser.send(domain + ".enable", session=session)

        def load(path):
            browser.events = [m for m in browser.events if m.get("method") != "Network.requestWillBeSent"]
            browser.send("Page.navigate", {"url": "file://" + path}, session=session)
            browser.wait_for("Page.loadEventFired", timeout=120)
            # Gather the request events that came before the load event.
            browser.send("Runtime.evaluate", {"expression": "1"}, session=session)
            return [m["params"]["request"]["url"] for m in browser.events
                    if m.get("method") == "Network.requestWillBeSent" and m.get("sessionId") == session]

        def evaluate(expression):
            result = browser.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                       "awaitPromise": True}, session=session)
            if "exceptionDetails" in result:
                fail("script error: " + json.dumps(result["exceptionDetails"]))
            return result["result"].get("value")

        # The control: a page that does ask the network is seen doing it.
        requested = load(control)
        if not any(u.startswith("http://127.0.0.1:9/") for u in requested):
            fail("the control page's http request was not seen: %r" % requested)

        def check_page(page, files, title, hostile, prefix, names=None, marks=True):
            """Every check on one page; the number of pictures found loaded and not blank.
            `names`: the names the rows must show (relative to the tree's source), `files` the full paths."""
            requested = load(page)
            outside = [u for u in requested if not (u.startswith("file:") or u.startswith("data:"))]
            if outside:
                fail("the page asked the network for %r" % outside)
            if not any(u.startswith("file:") and u.endswith(os.path.basename(page)) for u in requested):
                fail("the page's own request was not seen, so the check above proves nothing: %r" % requested)
            # The browser's own load event, from the start of the navigation: a
            # functional bound (the page must stay usable), not a timing of our
            # code, so it is generous: a loaded machine running the suite in
            # parallel must not fail it; a page of a picture per row inline, or
            # one that lays out every row eagerly, does.
            loaded_ms = evaluate("performance.getEntriesByType('navigation')[0].loadEventEnd")
            if not loaded_ms or loaded_ms > 2000:
                fail("%s: the load event came after %r ms (bound 2000)" % (page, loaded_ms))

            # The whole page in one screen, so that the pictures' places are those of the screenshot.
            height = evaluate("document.documentElement.scrollHeight")
            browser.send("Emulation.setDeviceMetricsOverride", {"width": 1400, "height": height,
                                                                "deviceScaleFactor": 1, "mobile": False},
                         session=session)
            rows_js = """Array.from(document.querySelectorAll('#files tbody tr')).filter(r => !r.hidden).map(r => {
                    const img = r.querySelector('img.mesh'), box = img ? img.getBoundingClientRect() : null;
                    return {file: r.querySelector('td.file').childNodes[0].textContent,
                            path: r.querySelector('td.file').getAttribute('title'),
                            text: r.querySelector('td.what').textContent,
                            status: r.getAttribute('data-status'), lost: Number(r.getAttribute('data-lost')),
                            rank: Number(r.getAttribute('data-rank')),
                            loaded: img ? img.complete && img.naturalWidth > 0 : false,
                            size: img ? [img.naturalWidth, img.naturalHeight] : null,
                            href: img && img.parentNode.tagName === 'A' ? img.parentNode.getAttribute('href') : null,
                            src: img ? img.getAttribute('src') : null,
                            rect: box ? {x: box.left + scrollX, y: box.top + scrollY,
                                         width: box.width, height: box.height} : null};
                  })"""
            state = evaluate("""(async () => {
                // Every image is in the (page-high) viewport, so the lazy ones load
                // too; one that never does is found below, not waited for.
                const late = new Promise(done => setTimeout(done, 20000));
                await Promise.race([late, Promise.all(Array.from(document.images).map(
                    i => i.decode().catch(() => null)))]);
                return {
                  title: document.title,
                  scripts: document.scripts.length,
                  injected: document.querySelectorAll('tbody script, tbody svg, tbody img:not(.mesh), b').length,
                  shown: document.getElementById('shown').textContent,
                  rows: %s};
            })()""" % rows_js)
            shown = [r["file"] for r in state["rows"]]
            if len(shown) != len(files):
                fail("%s: %d rows for %d files" % (page, len(shown), len(files)))
            if state["shown"] != "%d of %d files shown" % (len(files), len(files)):
                fail("the page's script did not run (its hash in the policy?): %r" % state["shown"])
            # Bytes outside UTF-8 are shown as the characters of their codes; a
            # tree's names are relative to its source, the full path on hover.
            show = lambda b: b.decode("utf-8", "replace") if b"\xfe" not in b else b.decode("latin-1")
            for row, given, name in zip(state["rows"], files, names or files):
                if row["file"] != show(name) or row["path"] != show(given):
                    fail("row shows %r (hover %r) for file %r" % (row["file"], row["path"], given))
            if not state["title"].startswith(title) or state["scripts"] != 1 or state["injected"] != 0:
                fail("markup from the inputs reached the page: %r" % {k: state[k] for k in ("title", "scripts",
                                                                                               "injected")})
            if hostile and ("<script>document.title='owned'</script><img src=x onerror=alert(1)>&'\u00ff"
                            not in state["rows"][0]["text"]):
                fail("the hostile object name is not shown as text: %r" % state["rows"][0]["text"])

            # Sorting and filtering change the rows shown, without reloading.
            def choose(control, value):
                return evaluate("""(() => { const c = document.getElementById('%s'); c.value = %s;
                    c.dispatchEvent(new Event('%s')); return %s; })()""" % (
                    control, json.dumps(value), "input" if control == "filter-name" else "change", rows_js))
            for value, key in (("lost", "lost"), ("status", "rank")):
                got = [r[key] for r in choose("sort", value)]
                if got != sorted(got, reverse=True) or len(got) != len(files):
                    fail("sorting by %s gave %r" % (value, got))
            if sorted(r["file"] for r in choose("sort", "name")) != [r["file"] for r in choose("sort", "name")]:
                fail("sorting by name did not sort the names")
            choose("sort", "given")
            for status in ("clean", "warnings"):
                want = sum(1 for r in state["rows"] if r["status"] == status)
                got = choose("filter-status", status)
                if len(got) != want or any(r["status"] != status for r in got):
                    fail("filtering by status %s shows %d rows, not %d" % (status, len(got), want))
            choose("filter-status", "")
            kind = "object-replaced"
            want = sum(1 for r in state["rows"] if kind in r["text"])
            got = choose("filter-kind", kind)
            if want and (len(got) != want or len(got) == len(files)):
                fail("filtering by %s shows %d rows, not %d" % (kind, len(got), want))
            choose("filter-kind", "")
            part = show(names[0] if names else files[0])[-12:].lower()
            got = choose("filter-name", part)
            if not got or len(got) == len(files) and len({r["file"] for r in state["rows"]}) > 1 and \
                    not all(part in r["file"].lower() for r in state["rows"]):
                fail("filtering by the name %r shows %d rows" % (part, len(got)))
            if any(part not in r["file"].lower() for r in got):
                fail("filtering by the name %r shows other names" % part)
            state["rows"] = choose("filter-name", "")
            if len(state["rows"]) != len(files):
                fail("clearing the filters shows %d rows" % len(state["rows"]))

            shot = browser.send("Page.captureScreenshot", {"format": "png", "optimizeForSpeed": True,
                                                           "captureBeyondViewport": True}, session=session, timeout=180)
            with open(os.path.join(out, prefix + "page.png"), "wb") as f:
                f.write(base64.b64decode(shot["data"]))
            inline = not names
            # Every picture loaded; a few dozen of them (spread over the page, and
            # those with marks to show) looked at in the rendered page, each
            # captured on its own: a screenshot per row of a page of hundreds
            # takes minutes.  The pictures' files are each decoded and
            # looked at too.
            step = max(1, len(state["rows"]) // 40)
            marked = ("gtkradiant-wedge45.ase", "tdm-hits1-hanged-man-v9e.ase", "unv-moonbase-utilitylamp.ase")
            for index, row in enumerate(state["rows"]):
                if not row["loaded"] or row["size"] != ([480, 360] if inline else [240, 180]):
                    fail("the picture of %r did not load: %r" % (row["file"], row))
                if not inline:
                    # The picture shown small opens whole: one file beside the page.
                    full = os.path.join(os.path.dirname(page), row["href"] or "")
                    if not row["href"] or not row["href"].endswith(".png") or not os.path.isfile(full):
                        fail("the picture of %r opens %r" % (row["file"], row["href"]))
                    if not row["src"] or os.path.join(os.path.dirname(page), row["src"]) != full:
                        fail("the row of %r shows %r, not the picture it opens" % (row["file"], row["src"]))
                    lines = decode_png(open(full, "rb").read())[3]
                    if len(set(lines)) < 3:
                        fail("the picture of %r is blank: %s" % (row["file"], full))
                if index % step and os.path.basename(row["file"]) not in marked:
                    continue
                # The picture's place in the rendered page, captured on its own.
                r = row["rect"]
                crop = browser.send("Page.captureScreenshot", {"format": "png", "optimizeForSpeed": True,
                                                               "clip": dict(r, scale=1), "captureBeyondViewport": True},
                                    session=session)
                png = decode_png(base64.b64decode(crop["data"]))
                pixels = region(png, {"x": 0, "y": 0, "width": r["width"], "height": r["height"]})
                # Not blank: a picture of its own background colour (not the page's
                # white), with enough pixels of other colours to draw something.
                counts = {}
                for p in pixels:
                    counts[p] = counts.get(p, 0) + 1
                background, most = max(counts.items(), key=lambda kv: kv[1])
                drawn = len(pixels) - most
                if len(pixels) < 110 * 80 or background == (255, 255, 255) or drawn < 40:
                    fail("the picture of %r is blank in the screenshot (%d pixels, background %r, %d drawn)"
                         % (row["file"], len(pixels), background, drawn))
                row["pixels"] = pixels
            # The marks that the corpus's faults must show, also in a thumbnail.
            by_name = {os.path.basename(r["file"]): r for r in state["rows"]}
            checks = {
                "gtkradiant-wedge45.ase": ("the red badge and ring", lambda p: p[0] > 150 and p[1] < 90 and p[2] < 90, 30),
                "tdm-hits1-hanged-man-v9e.ase": ("orange untextured faces",
                                                 lambda p: p[0] > 120 and p[2] < 60 and p[1] > p[2] + 30, 20),
            }
            for name, (what, test, least) in checks.items():
                if marks and name in by_name:
                    n = sum(1 for p in by_name[name]["pixels"] if test(p))
                    if n < least:
                        fail("%s shows no %s (%d pixels)" % (name, what, n))
            if "unv-moonbase-utilitylamp.ase" in by_name:
                surface = sum(1 for p in by_name["unv-moonbase-utilitylamp.ase"]["pixels"] if p[2] > p[0] + 25)
                if surface > 0:
                    fail("unv-moonbase-utilitylamp.ase: a placeholder was expected, but faces are drawn")
            browser.send("Emulation.setDeviceMetricsOverride", {"width": 1400, "height": 1000, "deviceScaleFactor": 1,
                                                                "mobile": False}, session=session)
            top = browser.send("Page.captureScreenshot", {"format": "png"}, session=session)
            with open(os.path.join(out, prefix + "page-top.png"), "wb") as f:
                f.write(base64.b64decode(top["data"]))
            print("browser_test: %s: %d rows, load event after %d ms" % (page, len(files), loaded_ms))
            return len(state["rows"])

        def run_tree(source, destination):
            status = subprocess.call([options.tree, source, destination], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            if status not in (0, 1):
                fail("facetor-tree ended with status %d" % status)

        def stored(destination):
            """The pictures kept (the rows file is written again by every page)."""
            folder = os.path.join(destination, ".facetor-pictures")
            return {n: (os.stat(os.path.join(folder, n)).st_ino, os.stat(os.path.join(folder, n)).st_mtime_ns)
                    for n in os.listdir(folder) if n.endswith(".png")}

        def tree_page(source, prefix, marks):
            """facetor-tree's page of `source`, then a rerun that must draw nothing."""
            tree_out = os.path.join(out, prefix + "out")
            run_tree(source, tree_out)
            paths = []
            for folder, _, names in os.walk(os.fsencode(source)):
                paths += [os.path.join(folder, n) for n in names if n.endswith(b".ase")]
            paths.sort(key=lambda p: os.path.relpath(p, os.fsencode(source)))
            relative = [os.path.relpath(p, os.fsencode(source)) for p in paths]
            given = [os.fsencode(options_source(source, p)) for p in relative]
            found = check_page(os.path.join(tree_out, "index.html"), given, "facetor-tree", False, prefix,
                               names=relative, marks=marks)
            before = stored(tree_out)
            if len(before) != len(paths) or not os.path.isfile(os.path.join(tree_out, ".facetor-pictures", "rows")):
                fail("%d pictures (and a rows file?) for %d inputs" % (len(before), len(paths)))
            time.sleep(0.05)
            run_tree(source, tree_out)
            if stored(tree_out) != before:
                fail("a rerun with nothing changed wrote pictures again")
            return found

        def options_source(source, relative):
            return os.path.join(source, os.fsdecode(relative))

        pictures = check_page(page, files, "facetor-check", True, "")
        rows = pictures
        if options.tree:
            if corpus:
                found = tree_page(options.corpus, "tree-", True)
                print("browser_test: facetor-tree's page of the corpus: %d pictures loaded and not blank" % found)
            generated = os.path.join(out, "generated")
            subprocess.check_call([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                                "tree", "make_tree.py"), generated, "300", "40"])
            found = tree_page(generated, "generated-", False)
            print("browser_test: facetor-tree's page of %d generated files: every picture loaded and not blank"
                  % found)
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    print("browser_test: %d rows, %d pictures loaded and not blank, no network request; screenshots in %s"
          % (rows, pictures, out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
