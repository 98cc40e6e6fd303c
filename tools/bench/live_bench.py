#!/usr/bin/python3
"""The live-chart benchmark: the whole program on a chart that changes as a terminal's
does, beside the Python + Pillow pipeline grabbing the same screen in the same run.

The chart (live_chart.py) changes every 0.5 s on the left 1920x1080 of the screen; the
program's window stands to its right. The program captures the chart every 2 s (grab, PNG,
upload to the local analysis service on loopback, the window's lines), started from the
keyboard as a person would, who then goes back to the terminal's window; peer_pillow.py --live grabs and encodes the same rectangle
every 2 s alongside. For each round of frames it prints both processes' CPU time per
frame (the program's from /proc, per thread; Pillow's per stage), and over the rounds the
program's stages from a sampling profile (perf, cpu-clock, with call chains) of the same
frames. Afterwards every PNG the service received is decoded and compared byte for byte
with the frames drawn, and re-encoded by Pillow at its defaults for the bytes it would
have taken. Memory: the program's resident and peak memory after the first and the last
frame.

Usage, inside a test desktop at least 2460 pixels wide (scripts/bench.sh --live does it):
  live_bench.py --program BIN --service BIN [--rounds N] [--round-frames N] [--frames N]
                [--common-files N] [--no-profile] [--keep DIR]
The timed rounds come first, then a round under the profiler, whose shares split the
timed rounds' figures. --frames: frames in all (default: the rounds' and three of warm-up);
500 for the memory figure over 500 frames (about 17 minutes at 2 s a frame).
--common-files: that many small files of other programs beside the signal file, in the
terminal's common files folder."""
import argparse
import collections
import glob
import io
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
INTERVAL = 2.0
WARM_UP = 3
KEY = "live-bench-key"
CHART = (0, 0, 1920, 1080)
WINDOW_AT = (1935, 40)
TERMINAL_AT = (1935, 700)
MAIN_TITLE = "^TAVRO Capture"
# From the form's first entry (the server address, focused at the start) to START.
TABS_TO_START = 9
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def run(*command, timeout=20):
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          timeout=timeout).stdout


def wait_for(probe, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    sys.exit(f"live_bench: {what}")


class Service:
    def __init__(self, binary, work):
        self.log_path = os.path.join(work, "service.log")
        self.kept = os.path.join(work, "uploads")
        os.mkdir(self.kept)
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--log", self.log_path, "--key", KEY, "--keep-uploads",
             self.kept], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening on "):
            sys.exit(f"live_bench: the service did not start: {line!r}")
        self.url = line[len("listening on "):]
        self._read = 0
        self.uploads = []

    def upload_count(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                f.seek(self._read)
                text = f.read()
        except FileNotFoundError:
            return 0
        complete = text[:text.rfind("\n") + 1]
        self._read += len(complete.encode("utf-8"))
        for line in complete.splitlines():
            entry = json.loads(line)
            if entry["path"] == "/tavro/analyze":
                self.uploads.append(entry)
        return len(self.uploads)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Program:
    def __init__(self, binary, work, service_url, common_files):
        home = os.path.join(work, "home")
        local = os.path.join(home, "AppData", "Local")
        os.makedirs(os.path.join(local, "TAVRO_Capture"))
        # The terminal's common files folder, shared with the trader's other programs.
        common = os.path.join(home, "AppData", "Roaming", "MetaQuotes", "Terminal", "Common",
                              "Files")
        os.makedirs(common)
        for n in range(common_files):
            with open(os.path.join(common, f"other_program_{n:04d}.csv"), "w") as f:
                f.write("time,value\n")
        left, top, width, height = CHART
        settings = {"server_url": service_url, "account_id": "51234567", "api_key": KEY,
                    "device_id": "", "interval_sec": INTERVAL,
                    "region": {"left": left, "top": top, "width": width, "height": height}}
        with open(os.path.join(local, "TAVRO_Capture", "tavro_config.json"), "w") as f:
            json.dump(settings, f)
        env = dict(os.environ, LOCALAPPDATA=local, HOME=home)
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        self.log = open(os.path.join(work, "program.log"), "wb")
        self.process = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    def start_capture(self):
        """Moves the window beside the chart and presses START from the keyboard."""
        window = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", MAIN_TITLE], capture_output=True,
            text=True).stdout.split(), 20, "no program window")[0]
        run("xdotool", "windowmove", "--sync", window, *map(str, WINDOW_AT))
        run("xdotool", "windowactivate", "--sync", window)
        time.sleep(0.5)
        run("xdotool", "key", "--delay", "60", *(["Tab"] * TABS_TO_START), "space")

    @staticmethod
    def back_to_the_terminal():
        """The trader goes back to the terminal: the program's window is no longer the
        active one (a focused entry there would blink its cursor all along)."""
        run("xdotool", "windowactivate", "--sync", terminal_window())

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def terminal_window():
    return wait_for(lambda: subprocess.run(
        ["xdotool", "search", "--name", "^live chart terminal$"], capture_output=True,
        text=True).stdout.split(), 10, "no terminal window")[0]


def threads(pid):
    """{tid: (name, ns on a CPU)} of the live threads of a process."""
    out = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(task + "/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(task + "/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        out[int(os.path.basename(task))] = (name, ns)
    return out


def process_cpu_ms(pid):
    """User and system time of the whole process, dead threads included (clock ticks)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / CLOCK_TICKS


def memory_kib(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                out[name] = int(value.split()[0])
    return out


class Sample:
    def __init__(self, pid, frames):
        self.time = time.monotonic()
        self.frames = frames
        self.threads = threads(pid)
        self.process_ms = process_cpu_ms(pid)


def thread_ms(a, b):
    """{tid: (name, ms)} between two samples; a thread born in between counts whole."""
    out = {}
    for tid, (name, ns) in b.threads.items():
        before = a.threads.get(tid, (name, 0))[1]
        out[tid] = (name, (ns - before) / 1e6)
    return out


# --- The profile ---------------------------------------------------------------------------

# Stages of the capture thread, matched from the sampled function outwards; the first
# frame of the call chain that matches names the stage.
STAGES = [
    ("convert", re.compile(r"up_row|PngEncoder::convert")),
    ("encode", re.compile(r"libdeflate|PngEncoder::compress|put_chunk")),
    ("grab", re.compile(r"X11Grabber|ScreenGrabber|libX11|libxcb|libXext")),
    ("reply", re.compile(r"parse_json|to_envelope|nlohmann|JsonHandler|sax")),
    ("upload", re.compile(r"upload_screenshot|HttpSession|libcurl|libssl|libcrypto|libnghttp")),
    ("memory return", re.compile(r"return_free_memory|malloc_trim")),
    ("result lines", re.compile(r"result_lines|_on_result|hand_over|BoundedHandOver")),
    ("signal file", re.compile(r"signal_file|write_signal|SignalWriter")),
]
# What the window thread does, matched the same way.
WINDOW_PARTS = [
    ("flush", re.compile(r"QBackingStore::flush|QXcbBackingStore::flush|"
                         r"QPlatformBackingStore::flush|QXcbShmImage")),
    ("paint", re.compile(r"paintEvent|QWidgetRepaintManager::paintAndFlush|drawItemText|"
                         r"QWidgetPrivate::drawWidget|QPainter|QRasterPaintEngine")),
    ("layout", re.compile(r"QLayout|sizeHint|SizeHint|updateGeometry|setGeometry|"
                          r"QWidgetItem|heightForWidth")),
    ("new text", re.compile(r"QLabel::setText|_show_lines|QLabelPrivate")),
    ("accessibility", re.compile(r"QAccessible")),
    ("X events", re.compile(r"QXcbConnection|QXcbWindow|processXcbEvents|libxcb")),
    ("hand-over", re.compile(r"BoundedHandOver|UiTarget|hand_over")),
]
LIBRARIES = [
    ("libdeflate", "libdeflate"), ("Qt Gui", "libQt6Gui"), ("Qt Widgets", "libQt6Widgets"),
    ("Qt Core", "libQt6Core"), ("Qt xcb", "libQt6XcbQpa"), ("Qt D-Bus", "libQt6DBus"),
    ("HarfBuzz", "libharfbuzz"), ("FreeType", "libfreetype"), ("xcb", "libxcb"),
    ("X11", "libX11"), ("kernel", r"\[kernel"), ("libc", "libc.so"), ("libstdc++", "libstdc++"),
    ("libcurl", "libcurl"), ("OpenSSL", "libssl|libcrypto"), ("GLib", "libglib"),
    ("the program", "tavro-capture"),
]


def read_profile(perf_data):
    """[(tid, thread name, [(symbol, dso) from the sampled frame outwards])]."""
    text = subprocess.run(["perf", "script", "-i", perf_data, "-F", "comm,tid,ip,sym,dso"],
                          capture_output=True, text=True, errors="replace").stdout
    samples = []
    for block in text.split("\n\n"):
        lines = [l for l in block.splitlines() if l.strip()]
        if not lines:
            continue
        head = lines[0].split()
        try:
            tid = int(head[-1])
        except ValueError:
            continue
        chain = []
        for line in lines[1:]:
            m = re.match(r"\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$", line)
            if m:
                chain.append([m[1], m[2]])
        # An inlined function's frame is in the library of the frame that holds it.
        for i in range(len(chain) - 2, -1, -1):
            if chain[i][1] == "inlined":
                chain[i][1] = chain[i + 1][1]
        samples.append((tid, " ".join(head[:-1]), chain))
    return samples


def part_of(chain, parts, rest):
    for symbol, dso in chain:
        for part, pattern in parts:
            if pattern.search(symbol) or pattern.search(os.path.basename(dso)):
                return part
    return rest


def stage_of(chain):
    return part_of(chain, STAGES, "loop and rest")


def library_of(chain):
    if not chain:
        return "unknown"
    dso = chain[0][1]
    for name, pattern in LIBRARIES:
        if re.search(pattern, dso):
            return name
    return "other: " + os.path.basename(dso)


def is_capture_thread(chain):
    return any("CaptureLoop::" in symbol for symbol, _ in chain)


# --- The run -------------------------------------------------------------------------------

def peer_frames(lines):
    out = []
    pattern = re.compile(r"^pillow-live ([\d.]+) grab ([\d.]+) convert ([\d.]+) encode ([\d.]+) "
                         r"process ([\d.]+) ms png (\d+) B$")
    for line in lines:
        m = pattern.match(line.strip())
        if m:
            out.append({"began": float(m[1]), "grab": float(m[2]), "convert": float(m[3]),
                        "encode": float(m[4]), "process": float(m[5]), "png": int(m[6])})
    return out


def verify_uploads(kept, frames_folder):
    """(uploads, their PNG bytes, Pillow's default bytes for the same pixels, faults)."""
    frames = []
    for path in sorted(glob.glob(os.path.join(frames_folder, "frame_*.png"))):
        with Image.open(path) as im:
            frames.append(im.convert("RGB").tobytes())
    sizes, pillow_sizes, faults = [], [], []
    for path in sorted(glob.glob(os.path.join(kept, "upload-*.png")),
                       key=lambda p: int(re.search(r"(\d+)\.png$", p)[1])):
        with open(path, "rb") as f:
            png = f.read()
        with Image.open(io.BytesIO(png)) as im:
            im.load()
            pixels = im.tobytes() if im.mode == "RGB" else None
            size = im.size
        if size != CHART[2:] or pixels not in frames:
            faults.append(os.path.basename(path))
            continue
        sizes.append(len(png))
        buffer = io.BytesIO()
        Image.frombytes("RGB", size, pixels).save(buffer, "PNG")
        pillow_sizes.append(len(buffer.getvalue()))
    return sizes, pillow_sizes, faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--round-frames", type=int, default=15)
    parser.add_argument("--frames", type=int, default=0)
    parser.add_argument("--common-files", type=int, default=0,
                        help="files of other programs in the terminal's common files folder")
    parser.add_argument("--no-profile", action="store_true")
    parser.add_argument("--keep", default="")
    args = parser.parse_args()
    timed_frames = args.rounds * args.round_frames
    total = max(args.frames, WARM_UP + timed_frames)

    work = tempfile.mkdtemp(prefix="tavro-live-")
    started = []
    try:
        frames_folder = os.path.join(work, "frames")
        run(PYTHON, os.path.join(HERE, "live_chart.py"), "render", frames_folder, timeout=300)
        show = subprocess.Popen([PYTHON, os.path.join(HERE, "live_chart.py"), "show",
                                 frames_folder], stdout=subprocess.PIPE, text=True)
        started.append(show)
        if show.stdout.readline().strip() != "shown":
            sys.exit("live_bench: the chart was not shown")
        # The window manager placed the terminal's window where it liked: beside the chart.
        run("xdotool", "windowmove", "--sync", terminal_window(), *map(str, TERMINAL_AT))

        service = Service(args.service, work)
        started.append(service)
        program = Program(args.program, work, service.url, args.common_files)
        started.append(program)
        program.start_capture()
        wait_for(lambda: service.upload_count() >= 1, 20,
                 "no upload after START (did the keyboard reach it?)")
        program.back_to_the_terminal()
        first_frame = None
        wait_for(lambda: service.upload_count() >= WARM_UP, 30, "the warm-up frames never came")

        def sample_after(frames):
            """A sample half an interval after upload `frames`, between two cycles."""
            missing = frames - service.upload_count()
            wait_for(lambda: service.upload_count() >= frames, missing * INTERVAL * 1.5 + 20,
                     f"upload {frames} never came")
            time.sleep(INTERVAL / 2)
            return Sample(program.pid, frames)

        # The peer's frames fall between the program's.
        peer = subprocess.Popen([PYTHON, os.path.join(HERE, "peer_pillow.py"), "--live",
                                 str(INTERVAL), "--frames", "0"], stdout=subprocess.PIPE,
                                text=True)
        started.append(peer)
        samples = [sample_after(WARM_UP)]
        first_frame = memory_kib(program.pid)

        for r in range(args.rounds):
            samples.append(sample_after(WARM_UP + (r + 1) * args.round_frames))
        # The profile has a round of its own: taking call chains costs the program time,
        # which the timed rounds must not include.
        perf = None
        perf_data = os.path.join(work, "perf.data")
        if not args.no_profile:
            profile_start = sample_after(samples[-1].frames + 1)
            perf = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "10000",
                                     "--call-graph", "dwarf,32768", "-p", str(program.pid),
                                     "-o", perf_data], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            sample_after(profile_start.frames + args.round_frames)
            perf.send_signal(signal.SIGINT)
            perf.wait(60)
        last = sample_after(max(total, service.upload_count()))
        memory_end = memory_kib(program.pid)

        peer.terminate()
        peer_out = peer.communicate(timeout=10)[0].splitlines()
        program.stop()
        service.upload_count()
        service.stop()
        show.terminate()
        show.wait(10)
        started.clear()

        report(args, samples, peer_frames(peer_out), perf_data if perf else None, program.pid,
               first_frame, memory_end, last, service, frames_folder)
    finally:
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        for p in reversed(started):
            try:
                p.stop() if hasattr(p, "stop") else (p.terminate(), p.wait(10))
            except Exception:
                pass
        shutil.rmtree(work, ignore_errors=True)


def report(args, samples, peer, perf_data, pid, first_frame, memory_end, last, service,
           frames_folder):
    print(f"# {os.cpu_count()} CPUs, load average "
          f"{' '.join(open('/proc/loadavg').read().split()[:3])}; the program captures "
          f"{CHART[2]}x{CHART[3]} every {INTERVAL:g} s, Pillow grabs the same screen between")
    program_rows, peer_rows, capture_ms = [], [], []
    capture_tid = None
    profile = read_profile(perf_data) if perf_data else []
    for tid, _, chain in profile:
        if is_capture_thread(chain):
            capture_tid = tid
            break
    for r, (a, b) in enumerate(zip(samples, samples[1:]), 1):
        n = b.frames - a.frames
        per_thread = thread_ms(a, b)
        if capture_tid is None:
            capture_tid = max((t for t in per_thread if t != pid),
                              key=lambda t: per_thread[t][1], default=None)
        ui = per_thread.get(pid, ("", 0.0))[1] / n
        capture = per_thread.get(capture_tid, ("", 0.0))[1] / n
        threads_total = sum(ms for _, ms in per_thread.values()) / n
        process = (b.process_ms - a.process_ms) / n
        mine = [f for f in peer if a.time <= f["began"] < b.time]
        if len(mine) < 2:
            sys.exit("live_bench: the Pillow pipeline gave too few frames")
        pillow = {k: statistics.mean(f[k] for f in mine) for k in ("grab", "convert", "encode")}
        pillow_process = (mine[-1]["process"] - mine[0]["process"]) / (len(mine) - 1)
        program_rows.append({"total": threads_total, "capture": capture, "window": ui,
                             "other": threads_total - capture - ui, "process": process})
        capture_ms.append(capture)
        peer_rows.append(dict(pillow, process=pillow_process,
                              stages=sum(pillow.values())))
        print(f"round {r}: program {n} frames {threads_total:6.2f} ms CPU/frame (capture thread "
              f"{capture:.2f}, window thread {ui:.2f}, other threads "
              f"{threads_total - capture - ui:.2f}; process ticks {process:.1f})   Pillow "
              f"{len(mine)} frames {pillow_process:6.2f} ms (grab {pillow['grab']:.2f}, convert "
              f"{pillow['convert']:.2f}, encode {pillow['encode']:.2f})   ratio "
              f"{pillow_process / threads_total:.2f}x")

    med = lambda rows, key: statistics.median(row[key] for row in rows)
    program_total, pillow_total = med(program_rows, "total"), med(peer_rows, "process")
    print(f"medians of {len(program_rows)} rounds: program {program_total:.2f} ms CPU per "
          f"frame, Pillow {pillow_total:.2f} ms: {pillow_total / program_total:.2f}x "
          f"(target at least 8x)")
    print(f"  Pillow by stage: grab {med(peer_rows, 'grab'):.2f}, convert "
          f"{med(peer_rows, 'convert'):.2f}, encode {med(peer_rows, 'encode'):.2f} ms")

    if profile:
        capture_samples = [chain for tid, _, chain in profile if tid == capture_tid]
        stages = collections.Counter(stage_of(chain) for chain in capture_samples)
        kernel = collections.Counter(stage_of(chain) for chain in capture_samples
                                     if chain and chain[0][1].startswith("[kernel"))
        capture = statistics.median(capture_ms)
        window = med(program_rows, "window")
        other = med(program_rows, "other")
        print(f"  program by stage (capture thread {capture:.2f} ms shared out by "
              f"{len(capture_samples)} profile samples; in brackets the kernel's part):")
        for stage, _ in STAGES + [("loop and rest", None)]:
            if stages[stage]:
                share = stages[stage] / len(capture_samples)
                print(f"    {stage:14s} {capture * share:6.2f} ms  "
                      f"({capture * kernel[stage] / len(capture_samples):.2f})")
        print(f"    {'window':14s} {window:6.2f} ms  (the UI thread: the posted result, "
              f"the lines' layout and painting)")
        print(f"    {'other threads':14s} {other:6.2f} ms  (Qt's X event reader, D-Bus, "
              f"the heartbeat, ...)")
        libraries = collections.Counter(library_of(chain) for _, _, chain in profile)
        all_samples = sum(libraries.values())
        print(f"  whole program by library ({all_samples} samples): " + ", ".join(
            f"{name} {count * 100 / all_samples:.1f} %"
            for name, count in libraries.most_common(12)))
        ui_chains = [chain for tid, _, chain in profile if tid == pid and chain]
        ui_samples = max(1, len(ui_chains))
        ui_parts = collections.Counter(part_of(c, WINDOW_PARTS, "event loop and rest")
                                       for c in ui_chains)
        print(f"  window thread ({len(ui_chains)} samples): " + ", ".join(
            f"{part} {window * n / ui_samples:.2f} ms" for part, n in ui_parts.most_common()))
        ui_libraries = collections.Counter(library_of(c) for c in ui_chains)
        print("    by library: " + ", ".join(f"{name} {n * 100 / ui_samples:.0f} %"
                                           for name, n in ui_libraries.most_common(8)))
        ui_symbols = collections.Counter(f"{c[0][0]} ({os.path.basename(c[0][1])})"
                                         for c in ui_chains)
        print("    top functions: " + ", ".join(f"{sym} {n * 100 / ui_samples:.0f} %"
                                              for sym, n in ui_symbols.most_common(6)))

    print(f"memory: RSS after frame {WARM_UP} {first_frame['VmRSS']} KiB (peak "
          f"{first_frame['VmHWM']}), after frame {last.frames} {memory_end['VmRSS']} KiB "
          f"(peak {memory_end['VmHWM']}): {memory_end['VmRSS'] - first_frame['VmRSS']:+d} KiB")

    sizes, pillow_sizes, faults = verify_uploads(service.kept, frames_folder)
    print(f"pixels: {len(sizes) + len(faults)} uploads decoded, {len(sizes)} hold exactly a "
          f"drawn frame's pixels" + (f", NOT: {', '.join(faults[:5])}" if faults else ""))
    if sizes:
        print(f"PNG bytes per frame: program median {statistics.median(sizes):.0f}, Pillow's "
              f"default for the same pixels {statistics.median(pillow_sizes):.0f} (ratio "
              f"{statistics.median(a / b for a, b in zip(sizes, pillow_sizes)):.3f}, largest "
              f"{max(a / b for a, b in zip(sizes, pillow_sizes)):.3f})")
    peer_png = [f["png"] for f in peer]
    if peer_png:
        print(f"  Pillow's own frames: median {statistics.median(peer_png):.0f} B")
    if faults:
        sys.exit(4)


if __name__ == "__main__":
    main()
