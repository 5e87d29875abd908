#!/usr/bin/env python3
"""kinorama-cli --captions: the captions of a SubRip file drawn onto the output frames in their
time range and nowhere else; Qt started only when a caption shows; a file that does not load
fails the command.

    cli_captions_test.py CASE CLI
"""
import os
import subprocess
import sys
import tempfile

CASE, CLI = sys.argv[1], sys.argv[2]
WIDTH, HEIGHT, RATE = 320, 240, 25
GREY = 0x80


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)


def changed_pixels_per_frame(path):
    """For every decoded frame, how many luma samples differ clearly from the grey source."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0",
                          "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         capture_output=True, timeout=120).stdout
    size = WIDTH * HEIGHT
    return [sum(1 for v in raw[i:i + size] if abs(v - GREY) > 40)
            for i in range(0, len(raw) - size + 1, size)]


def case_srt(tmp):
    subs = os.path.join(tmp, "subs.srt")
    with open(subs, "w", encoding="utf-8") as f:
        f.write("1\n00:00:01,000 --> 00:00:02,000\nMMMMMMMMMMMMMMMMMMMM<br>WWWWWWWWWWWWWWWWWWWW\n")
    out = os.path.join(tmp, "out.mkv")
    result = run("--captions", subs, "-i", f"color=c=0x808080:size={WIDTH}x{HEIGHT}:rate={RATE}:duration=3",
                 "-I", "-f lavfi", "-o", out, "-O", "-c:v ffv1 -pix_fmt yuv420p -an")
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    counts = changed_pixels_per_frame(out)
    check(len(counts) == 3 * RATE, f"{len(counts)} frames")
    for index, count in enumerate(counts):
        seconds = index / RATE
        if 1.0 <= seconds <= 2.0:
            check(count > 200, f"frame {index} at {seconds} s shows no caption ({count})")
        else:
            check(count == 0, f"frame {index} at {seconds} s changed ({count})")


def case_readable(tmp):
    """Imported subtitles on a busy 720p picture, read back by OCR at the size they are drawn."""
    import shutil
    if not shutil.which("tesseract"):
        print("SKIPPED: tesseract is not installed (scripts/install-deps.sh installs it)")
        sys.exit(77)
    words = "The quick brown fox jumps over the lazy dog".split()
    subs = os.path.join(tmp, "subs.srt")
    with open(subs, "w", encoding="utf-8") as f:
        f.write("1\n00:00:00,000 --> 00:00:05,000\n%s<br>%s\n" % (" ".join(words[:5]),
                                                                  " ".join(words[5:])))
    out = os.path.join(tmp, "out.mkv")
    result = run("--captions", subs, "-i", "testsrc2=size=1280x720:rate=25:duration=1",
                 "-I", "-f lavfi", "-o", out, "-O", "-c:v ffv1 -an")
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    # Light text reads best to OCR as dark: grey and inverted, never enlarged.
    picture = os.path.join(tmp, "frame.png")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-ss", "0.5", "-i", out,
                    "-frames:v", "1", "-vf", "format=gray,negate", picture], check=True, timeout=60)
    text = subprocess.run(["tesseract", picture, "stdout", "--psm", "11"], capture_output=True,
                          text=True, timeout=120).stdout
    read = [w for w in words if w.lower() in text.lower().split()]
    check(len(read) >= 6, f"OCR read {read} of {words}: {text!r}")


def case_qt_on_demand(tmp):
    """Qt (its platform and plugins) starts only when a caption is first drawn: a file whose
    only caption lies after the clip never starts it."""
    env = dict(os.environ, QT_DEBUG_PLUGINS="1")
    for start, started in (("09:00:00,000", False), ("00:00:00,000", True)):
        subs = os.path.join(tmp, "subs.srt")
        with open(subs, "w", encoding="utf-8") as f:
            f.write(f"1\n{start} --> 10:00:00,000\nShown from {start}\n")
        out = os.path.join(tmp, "out.mkv")
        result = subprocess.run([CLI, "-y", "--captions", subs, "-i", "color=size=64x48:duration=1",
                                 "-I", "-f lavfi", "-o", out, "-O", "-c:v ffv1 -an"],
                                capture_output=True, text=True, timeout=120, env=env)
        check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
        loaded = "qt.core.plugin" in result.stderr
        check(loaded == started, f"caption from {start}: Qt plugins loaded: {loaded}")


def case_bad_file(tmp):
    junk = os.path.join(tmp, "junk.srt")
    with open(junk, "wb") as f:
        f.write(b"\x00\x01not a subtitle\n\xff\xfe")
    out = os.path.join(tmp, "out.mkv")
    result = run("--captions", junk, "-i", "color=size=64x48:duration=1", "-I", "-f lavfi",
                 "-o", out, "-O", "-c:v ffv1 -an")
    check(result.returncode == 1, f"exit {result.returncode}")
    check("junk.srt: " in result.stderr, result.stderr)
    check(not os.path.exists(out), "an output was written")


with tempfile.TemporaryDirectory() as tmp:
    globals()["case_" + CASE](tmp)
