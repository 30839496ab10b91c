#!/usr/bin/python3
"""vexa-viewer against GStreamer's RTSP server, RTP interleaved over TCP and over UDP.

  rtsp_interop.py VIEWER

For H.264 and JPEG: the viewer plays, reports the picture size and a video
bitrate, receives the audio track, and its snapshot matches the source picture.
For MPEG-4 (an ffmpeg-made file the server streams): the snapshot matches
ffmpeg's own decode of that file.
Then against the server demanding Digest (and once Basic) credentials, and with
sessions that time out after 6 s: the picture plays on for 20 s without a break.
Missing GStreamer pieces are a failure, not a skip: scripts/install-deps.sh
installs them.
"""

import math
import os
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "rtsp_server.py")
PYTHON = "/usr/bin/python3"  # Debian's, which has the gi bindings

WIDTH, HEIGHT = 320, 240
PICTURE_BYTES = WIDTH * HEIGHT * 3
BARS = 7
PLAY_SECONDS = 6
SERVER_START_SECONDS = 15
# Past the play time: connecting, the first key frame, writing the snapshot.
VIEWER_GRACE_SECONDS = 20
# The server's tone, and what the played sound must show of it: 100 ms windows louder than
# the silence the device plays while nothing is queued, at that pitch within 3 %.
TONE_HZ = 440
SOUND_RATE = 8000
WINDOW_SAMPLES = SOUND_RATE // 10
LOUD_RMS = 1000
MIN_LOUD_WINDOWS = 10
PITCH_TOLERANCE = 0.03

# Measured (the same in every run, the source being still): H.264 2.27 and
# JPEG at quality 85 1.91, nearly all of it chroma blur along the six bar
# edges. Reading the JPEG samples as studio range instead of full range gives
# 17, a picture four pixels off 12.8, red and blue swapped 98.
MAX_MEAN_DIFFERENCE = 5.0
# Bar centres lie over 20 pixels from any edge, out of reach of 4:2:0 chroma
# and of 8x8 blocks on an edge; measured at most 5 off, studio range 20.
MAX_CENTRE_DIFFERENCE = 12

REQUIRED_ELEMENTS = [
    "videotestsrc", "videoconvert", "x264enc", "rtph264pay", "jpegenc", "rtpjpegpay",
    "audiotestsrc", "mulawenc", "rtppcmupay", "filesrc", "qtdemux", "rtpmp4vpay",
]

# The MPEG-4 file: the source picture for a minute, a key frame every second.
MPEG4_FPS = 15
MPEG4_SECONDS = 60
# The viewer decodes the same bits ffmpeg does; measured 100 (identical) when the rows and
# colours are right, a picture one row off 16.
MIN_MPEG4_PSNR = 40.0
MPEG4_STREAMS = [("mpeg4", 5, "/mpeg4", "TCP"), ("mpeg4", 1, "/mpeg4", "UDP"),
                 ("mpeg4", 9, "/mpeg4", "an HTTP tunnel")]

STREAMS = [
    # name, viewer protocol, mount, transport
    ("h264", 12, "/h264", "TCP"),
    ("jpeg", 4, "/jpeg", "TCP"),
    ("h264", 10, "/h264", "UDP"),
    ("jpeg", 0, "/jpeg", "UDP"),
    # The server takes the tunnel's GET and POST on its RTSP port.
    ("h264", 14, "/h264", "an HTTP tunnel"),
    ("jpeg", 8, "/jpeg", "an HTTP tunnel"),
]

USER, PASSWORD = "admin", "s3cret"
SESSION_TIMEOUT_SECONDS = 6
LONG_PLAY_SECONDS = 20
# Server options, then streams as above with how the viewer is given the credentials:
# in the address, or by --user and --pass.
PROTECTED_RUNS = [
    (["--auth", "digest", "--session-timeout", str(SESSION_TIMEOUT_SECONDS)],
     [("h264", 12, "/h264", "TCP", "address", PLAY_SECONDS),
      ("h264", 10, "/h264", "UDP", "options", LONG_PLAY_SECONDS)]),
    (["--auth", "basic"], [("jpeg", 4, "/jpeg", "TCP", "options", PLAY_SECONDS)]),
]


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, problems):
        if problems:
            self.failed += 1
            print(f"FAIL: {name}")
            for problem in problems:
                print(f"    {problem}")
        else:
            self.passed += 1
            print(f"ok: {name}")


def missing_prerequisites():
    missing = []
    if shutil.which("ffmpeg") is None:
        missing.append("ffmpeg")
    try:
        import gi

        gi.require_version("Gst", "1.0")
        gi.require_version("GstRtspServer", "1.0")
        from gi.repository import Gst, GstRtspServer  # noqa: F401

        Gst.init(None)
        missing += [e for e in REQUIRED_ELEMENTS if Gst.ElementFactory.find(e) is None]
    except (ImportError, ValueError) as error:
        missing.append(f"GStreamer RTSP server bindings ({error})")
    return missing


def read_bgr(path):
    decoded = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"],
        capture_output=True,
    )
    return decoded.stdout if decoded.returncode == 0 else b""


def bar_centres():
    rows = [HEIGHT // 8, HEIGHT // 2, HEIGHT * 7 // 8]
    columns = [(2 * bar + 1) * WIDTH // (2 * BARS) for bar in range(BARS)]
    return [(x, y) for y in rows for x in columns]


def compare_pictures(picture, reference):
    if len(picture) != PICTURE_BYTES:
        size = f"{PICTURE_BYTES} ({WIDTH} x {HEIGHT})"
        return [f"snapshot holds {len(picture)} bytes of BGR, not {size}"]
    problems = []
    mean = sum(abs(a - b) for a, b in zip(picture, reference)) / PICTURE_BYTES
    if mean > MAX_MEAN_DIFFERENCE:
        problems.append(f"mean difference per byte {mean:.2f} > {MAX_MEAN_DIFFERENCE}")
    worst = 0
    for x, y in bar_centres():
        at = (y * WIDTH + x) * 3
        got, want = tuple(picture[at:at + 3]), tuple(reference[at:at + 3])
        difference = max(abs(a - b) for a, b in zip(got, want))
        worst = max(worst, difference)
        if difference > MAX_CENTRE_DIFFERENCE:
            problems.append(f"pixel ({x}, {y}) is BGR {got}, source {want}")
    print(f"    mean difference per byte {mean:.2f}, at most {worst} at a bar centre")
    return problems


def psnr(picture, reference):
    mse = sum((a - b) ** 2 for a, b in zip(picture, reference)) / max(len(reference), 1)
    return 100.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def make_mpeg4_file(reference_path, work):
    """An MP4 file of the source picture and ffmpeg's decode of its first frame."""
    path = os.path.join(work, "bars.mp4")
    made = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-stream_loop", str(MPEG4_SECONDS * MPEG4_FPS - 1),
         "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", f"{WIDTH}x{HEIGHT}", "-r", str(MPEG4_FPS),
         "-i", reference_path, "-c:v", "mpeg4", "-q:v", "2", "-g", str(MPEG4_FPS),
         "-pix_fmt", "yuv420p", path], capture_output=True, text=True)
    if made.returncode != 0:
        return None, b""
    decoded = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
         "-pix_fmt", "bgr24", "-"], capture_output=True)
    return path, decoded.stdout


def check_mpeg4_stream(results, viewer, port, decoded, work, name, protocol, mount, transport):
    name = f"{name} over {transport}"
    snapshot = os.path.join(work, f"{name.replace(' ', '-')}.png")
    status, out, err = play(viewer, protocol, f"127.0.0.1:{port}{mount}", snapshot,
                            os.path.join(work, "mpeg4.pcm"))
    lines = [line for line in out.splitlines() if line.startswith("Url:")]
    last = lines[-1] if lines else "(no statistics line)"
    problems = []
    if status != 0:
        problems.append(f"exit status {status}: {err.strip()}")
    if not any("MP4V-ES/90000" in line and f"Video size: {WIDTH} x {HEIGHT}" in line
               for line in lines):
        problems.append(f"no statistics line shows MP4V-ES at {WIDTH} x {HEIGHT}; last: {last}")
    picture = read_bgr(snapshot) if os.path.exists(snapshot) else b""
    if len(picture) != PICTURE_BYTES or len(decoded) != PICTURE_BYTES:
        problems.append(f"snapshot {len(picture)} bytes, ffmpeg's decode {len(decoded)}")
    else:
        quality = psnr(picture, decoded)
        print(f"    PSNR against ffmpeg's decode of the file {quality:.1f} dB")
        if quality < MIN_MPEG4_PSNR:
            problems.append(f"PSNR {quality:.1f} dB < {MIN_MPEG4_PSNR}")
    results.check(f"{name} plays the file as ffmpeg decodes it", problems)


def stats_figure(lines, label):
    """Largest number after LABEL over all statistics lines (-1 when absent)."""
    values = [int(m.group(1)) for line in lines for m in re.finditer(label + r" (\d+)", line)]
    return max(values, default=-1)


def start_server(work, options=()):
    log = open(os.path.join(work, "server.txt"), "w")
    server = subprocess.Popen(
        [PYTHON, SERVER, "--port", "0", "--user", USER, "--pass", PASSWORD, *options],
        stdout=subprocess.PIPE, stderr=log, text=True
    )
    return wait_for_server(server)


def wait_for_server(server):
    """(server, port) once the server prints its address; (None, 0), the server ended, if not."""
    deadline = time.monotonic() + SERVER_START_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([server.stdout], [], [], 0.5)
        if ready:
            line = server.stdout.readline()
            found = re.match(r"rtsp-server: rtsp://[0-9.]+:(\d+)", line)
            if found:
                return server, int(found.group(1))
            if not line:
                break
    stop_server(server)
    return None, 0


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=5)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def play(viewer, protocol, address, snapshot, sound, extra=(), seconds=PLAY_SECONDS):
    command = [viewer, "--protocol", str(protocol), "--headless", "--stats",
               "--duration", str(seconds), "--snapshot", snapshot, *extra, address]
    # SDL's file device: what the viewer plays lands in the file, in the device's format
    # (8000 Hz, 16-bit little-endian, mono).
    environment = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
    try:
        run = subprocess.run(command, capture_output=True, text=True, env=environment,
                             timeout=seconds + VIEWER_GRACE_SECONDS)
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout or ""
        return None, out if isinstance(out, str) else out.decode(errors="replace"), "timed out"
    except OSError as error:
        return None, "", str(error)
    return run.returncode, run.stdout, run.stderr


def sound_problems(path):
    """What is wrong with the played sound: it must carry the served tone."""
    if not os.path.exists(path):
        return ["no sound was played (the file device wrote nothing)"]
    data = open(path, "rb").read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    pitches = []
    for start in range(0, len(samples) - WINDOW_SAMPLES + 1, WINDOW_SAMPLES):
        window = samples[start:start + WINDOW_SAMPLES]
        if math.sqrt(sum(s * s for s in window) / WINDOW_SAMPLES) < LOUD_RMS:
            continue
        rising = sum(1 for a, b in zip(window, window[1:]) if a < 0 <= b)
        pitches.append(rising * SOUND_RATE / WINDOW_SAMPLES)
    if len(pitches) < MIN_LOUD_WINDOWS:
        return [f"only {len(pitches)} loud 100 ms windows in {len(samples)} samples played"]
    pitch = statistics.median(pitches)
    if abs(pitch - TONE_HZ) > TONE_HZ * PITCH_TOLERANCE:
        return [f"played tone of {pitch:.0f} Hz, served {TONE_HZ} Hz"]
    print(f"    {len(pitches)} loud windows, tone {pitch:.0f} Hz")
    return []


def play_and_compare(results, viewer, address, reference, work, name, protocol, extra=(),
                     seconds=PLAY_SECONDS):
    """Plays, checks the statistics and the snapshot; the statistics lines and the sound file."""
    snapshot = os.path.join(work, f"{name.replace(' ', '-')}.png")
    sound = os.path.join(work, f"{name.replace(' ', '-')}.pcm")
    status, out, err = play(viewer, protocol, address, snapshot, sound, extra, seconds)
    lines = [line for line in out.splitlines() if line.startswith("Url:")]
    last = lines[-1] if lines else "(no statistics line)"

    problems = []
    if status != 0:
        problems.append(f"exit status {status}: {err.strip()}")
    if not any(f"Video size: {WIDTH} x {HEIGHT}" in line for line in lines):
        problems.append(f"no statistics line shows 'Video size: {WIDTH} x {HEIGHT}'; last: {last}")
    if stats_figure(lines, "Video bitrate:") <= 0:
        problems.append(f"video bitrate never above 0; last: {last}")
    results.check(f"{name} plays", problems)

    if os.path.exists(snapshot):
        problems = compare_pictures(read_bgr(snapshot), reference)
    else:
        problems = ["no snapshot was written"]
    results.check(f"{name} picture matches the source", problems)
    return lines, sound


def pictures_per_second(lines):
    return [int(m.group(1)) for line in lines for m in re.finditer(r"Network / Display:\s+(\d+) /", line)]


def breaks_after_first_picture(lines):
    """Seconds without a picture once pictures flow; the last second may be cut short."""
    rates = pictures_per_second(lines)[:-1]
    first = next((i for i, rate in enumerate(rates) if rate > 0), len(rates))
    return [i for i, rate in enumerate(rates) if i > first and rate == 0]


def check_stream(results, viewer, port, reference, work, name, protocol, mount, transport):
    name = f"{name} over {transport}"
    lines, sound = play_and_compare(results, viewer, f"127.0.0.1:{port}{mount}", reference, work,
                                    name, protocol)
    last = lines[-1] if lines else "(no statistics line)"

    # The audio SETUP has to join the session the video SETUP opened: a server
    # opens a new session for a SETUP without one, and the PLAY of the video's
    # session then never starts the audio (RFC 2326, section 12.37).
    problems = []
    if stats_figure(lines, "Audio bitrate:") <= 0:
        problems.append(f"audio bitrate never above 0; last: {last}")
    results.check(f"{name} audio track arrives", problems)
    results.check(f"{name} plays the served tone", sound_problems(sound))


def check_protected_stream(results, viewer, port, reference, work, server_options, name, protocol,
                           mount, transport, credentials, seconds):
    auth = server_options[1]
    name = f"{name} over {transport} with {auth} credentials in the {credentials}"
    if credentials == "address":
        address, extra = f"rtsp://{USER}:{PASSWORD}@127.0.0.1:{port}{mount}", []
    else:
        address, extra = f"127.0.0.1:{port}{mount}", ["--user", USER, "--pass", PASSWORD]
    lines, _ = play_and_compare(results, viewer, address, reference, work, name, protocol, extra,
                                seconds)
    if seconds > PLAY_SECONDS:
        breaks = breaks_after_first_picture(lines)
        problems = [f"no picture in seconds {breaks} of {len(lines)}"] if breaks else []
        results.check(f"{name}: {seconds} s without a break, sessions timing out after "
                      f"{SESSION_TIMEOUT_SECONDS} s", problems)


def main():
    if len(sys.argv) != 2:
        print("usage: rtsp_interop.py VIEWER", file=sys.stderr)
        return 2
    viewer = sys.argv[1]
    results = Results()

    missing = missing_prerequisites()
    if missing:
        results.check("prerequisites installed", [f"missing: {', '.join(missing)} "
                                                  "(scripts/install-deps.sh installs them)"])
        print(f"rtsp_interop: {results.passed} passed, {results.failed} failed")
        return 1

    work = tempfile.mkdtemp(prefix="vexa-interop-")
    server = None
    try:
        reference_path = os.path.join(work, "reference.bgr")
        subprocess.run([PYTHON, SERVER, "--reference", reference_path], check=False)
        reference = open(reference_path, "rb").read() if os.path.exists(reference_path) else b""
        mpeg4_file, mpeg4_decoded = make_mpeg4_file(reference_path, work)
        if mpeg4_file is None:
            results.check("ffmpeg makes the MPEG-4 file", ["ffmpeg failed"])
        server, port = start_server(work, ["--mpeg4-file", mpeg4_file] if mpeg4_file else [])
        if len(reference) != PICTURE_BYTES or server is None:
            log = open(os.path.join(work, "server.txt")).read()[-2000:]
            results.check("server starts", [f"reference {len(reference)} bytes; server: {log}"])
        else:
            for stream in STREAMS:
                check_stream(results, viewer, port, reference, work, *stream)
            if mpeg4_file:
                for stream in MPEG4_STREAMS:
                    check_mpeg4_stream(results, viewer, port, mpeg4_decoded, work, *stream)
            stop_server(server)
            server = None
            for options, streams in PROTECTED_RUNS:
                server, port = start_server(work, options)
                if server is None:
                    results.check(f"server starts with {options}", ["no address printed"])
                    continue
                for stream in streams:
                    check_protected_stream(results, viewer, port, reference, work, options, *stream)
                stop_server(server)
                server = None
    finally:
        if server is not None:
            stop_server(server)
        shutil.rmtree(work, ignore_errors=True)

    print(f"rtsp_interop: {results.passed} passed, {results.failed} failed")
    return 0 if results.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
