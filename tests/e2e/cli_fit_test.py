#!/usr/bin/env python3
"""kinorama-cli --fit SIZE: outputs that fit a target, the refusals, the corrected second try.

    cli_fit_test.py CASE CLI MEDIA_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

CASE, CLI, MEDIA = sys.argv[1], sys.argv[2], sys.argv[3]


SCRATCH = tempfile.mkdtemp()  # the program's temporary files, to see that none is left


def run(*args, cwd=None, stdin=None):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=300, cwd=cwd,
                          stdin=stdin, env=dict(os.environ, TMPDIR=SCRATCH))


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def make(path, *args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args, path],
                   check=True)
    return path


def lavfi(source):
    return ["-f", "lavfi", "-i", source]


TONE = lavfi("sine=frequency=440:sample_rate=48000:duration=4")

# name: (source arguments, output name, output options, target bytes, whether the source needs
# more than the target, so that the output must come near it)
CLIPS = {
    "fast_motion": (lavfi("mandelbrot=size=320x240:rate=25") + TONE +
                    ["-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-ac", "2"],
                    "mandelbrot.mp4", "-c:v libx264 -preset veryfast -c:a aac -b:a 64k",
                    400_000, True),
    "noise": (lavfi("color=gray:size=320x240:rate=25,noise=alls=80:allf=t+u") +
              ["-t", "3", "-c:v", "ffv1"],
              "noise.avi", "-c:v mpeg4", 500_000, True),
    # Without sound: Vorbis spends far less than its rate on a tone, and the output would fall
    # short of the target for want of sound, not of picture.
    "animation": (lavfi("testsrc2=size=320x240:rate=25") + ["-t", "4", "-c:v", "ffv1"],
                  "testsrc.webm", "-c:v libvpx -deadline good -cpu-used 5 -c:a libvorbis",
                  150_000, True),
    "still": (lavfi("smptebars=size=320x240:rate=25") + TONE +
              ["-t", "4", "-c:v", "ffv1", "-c:a", "flac"],
              "still.mp4", "-c:v libx264 -preset veryfast -c:a aac", 2_000_000, False),
    # Noise for sound: the AAC encoder spends less than its rate on a pure tone.
    "surround": (lavfi("testsrc2=size=320x240:rate=25") +
                 lavfi("anoisesrc=sample_rate=48000:amplitude=0.3:duration=4") +
                 ["-t", "4", "-c:v", "ffv1", "-ac", "6", "-c:a", "flac"],
                 "surround_fit.mkv", "-c:v libx264 -preset veryfast -c:a aac -b:a 384k -ac 6",
                 300_000, True),
    "long_low_res": (lavfi("testsrc2=size=160x120:rate=10") +
                     ["-t", "30", "-c:v", "ffv1"],
                     "long.ogg", "-c:v libtheora", 250_000, True),
}


def fit(tmp, name, target, *extra):
    args, output, options, _, _ = CLIPS[name]
    source = make(os.path.join(tmp, name + ".mkv"), *args)
    return run("--json", "--fit", str(target), *extra, "-i", source, "-o",
               os.path.join(tmp, output), "-O", options), os.path.join(tmp, output)


def events(result, kind):
    return [e for e in map(json.loads, result.stdout.splitlines()) if e.get("event") == kind]


def case_clips(tmp):
    for name, (_, _, _, target, needs_more) in CLIPS.items():
        result, output = fit(tmp, name, target)
        check(result.returncode == 0, f"{name}: exit {result.returncode}: {result.stderr}")
        size = os.path.getsize(output)
        check(size <= target, f"{name}: {size} bytes for a target of {target}")
        if needs_more:
            check(size >= target * 0.9, f"{name}: only {size} bytes of {target}")
        else:
            check(size < target * 0.5, f"{name}: {size} bytes: a still slide was inflated")
        report = events(result, "fit")[-1]
        check(report["fits"] and report["size"] == size and report["target"] == target and
              report["message"].endswith(f"MB of {target / 1e6:.1f} MB"), f"{name}: {report}")
        check(not os.listdir(SCRATCH), f"{name}: pass logs left behind")


def case_text_report(tmp):
    source = make(os.path.join(tmp, "animation.mkv"), *CLIPS["animation"][0])
    output = os.path.join(tmp, "realtime.webm")
    # libvpx at the realtime deadline leaves no first-pass statistics: one capped pass.
    result = run("--quiet", "--fit", "150k", "-i", source, "-o", output,
                 "-O", "-c:v libvpx -deadline realtime -cpu-used 8")
    check(result.returncode == 0, result.stderr)
    check(os.path.getsize(output) <= 150_000, f"{os.path.getsize(output)} bytes")
    check(result.stdout.endswith(f"{output}: 0.1 MB of 0.1 MB\n"), result.stdout)


def case_refused(tmp):
    source = make(os.path.join(tmp, "big.mkv"),
                  *lavfi("testsrc2=size=1280x720:rate=25"), "-t", "2", "-c:v", "ffv1")
    cases = [
        # (arguments, exit code, text in the error stream)
        (["--fit", "40k", "-i", source, "-o", "out.mp4"], 1,
         "A 2 s 1280x720 clip needs at least 0.1 MB at this frame size; choose a smaller frame "
         "size or a larger target"),
        (["--fit", "5M", "-i", source, "-o", "out.mp4", "-O", "-c copy"], 1,
         "copying cannot change the size"),
        (["--fit", "5M", "-i", source, "-o", "out.mp4", "-O", "-c:v copy"], 1,
         "copying cannot change the size"),
        (["--fit", "0", "-i", source, "-o", "out.mp4"], 2, "--fit"),
        (["--fit=-5M", "-i", source, "-o", "out.mp4"], 2, "--fit"),
        (["--fit", "10Q", "-i", source, "-o", "out.mp4"], 2, "--fit"),
        (["--fit", "5M", "-i", "-", "-I", "-f matroska", "-o", "out.mp4"], 1, "not known"),
        (["--fit", "5M", "-i", source, "-o", "-", "-O", "-f matroska"], 1, "pipe"),
        (["--fit", "5M", "--state", "s.json", "-i", source, "-o", "out.mp4"], 2, "--state"),
        (["--fit", "5M", "-i", source, "-o", "out.mp4", "-i", source, "-o", "./out.mp4"], 2,
         "jobs 1 and 2 write the same file"),
    ]
    for args, code, text in cases:
        with open(source, "rb") as stdin:
            result = run(*args, cwd=tmp, stdin=stdin)
        check(result.returncode == code, f"{args}: exit {result.returncode}: {result.stderr}")
        check(text in result.stderr, f"{args}: {result.stderr}")
        check(not os.path.exists(os.path.join(tmp, "out.mp4")), f"{args}: an output was written")


def case_correction(tmp):
    # MPEG-4 cannot go below its coarsest quantiser: noise at the floor's target comes out
    # larger, is converted again at a corrected rate, and what is still too large is removed.
    result, output = fit(tmp, "noise", 100_000)
    retries = events(result, "fit_retry")
    check(len(retries) == 1, f"one corrected try expected: {result.stdout}")
    report = events(result, "fit")[-1]
    check(report["tries"] == 2, f"{report}")
    if report["fits"]:
        check(result.returncode == 0 and os.path.getsize(output) <= 100_000, f"{report}")
    else:
        check(result.returncode == 1 and not os.path.exists(output), f"oversize output kept: {report}")
        check(report["message"].startswith("The output is ") and
              "larger than the target" in report["message"], f"{report}")


def case_dry_run(tmp):
    _, output = fit(tmp, "animation", 150_000, "--dry-run")
    check(not os.path.exists(output), "a dry run wrote the output")
    source = os.path.join(tmp, "animation.mkv")
    result = run("--dry-run", "--json", "--fit", "150k", "-i", source, "-o", output,
                 "-O", CLIPS["animation"][2])
    job = json.loads(result.stdout)
    check(result.returncode == 0 and job["target"] == "0.1 MB" and job["video_rate"] > 0,
          f"{result.stdout} {result.stderr}")
    result = run("--dry-run", "--json", "--fit", "10k", "-i", source, "-o", output)
    check("needs at least" in json.loads(result.stdout)["refused"], result.stdout)
    result = run("--dry-run", "--format", "mp4", "--json", "-i", os.path.join(MEDIA, "h264_aac.mp4"))
    estimate = json.loads(result.stdout)["estimate"]
    check(estimate.endswith(" MB"), f"estimate {estimate}")


def main():
    try:
        with tempfile.TemporaryDirectory() as tmp:
            globals()["case_" + CASE](tmp)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)


if __name__ == "__main__":
    main()
