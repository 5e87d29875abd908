#!/usr/bin/env python3
"""kinorama-cli's answers about results: failures are never reported as success, outputs that
cannot be judged are "unchecked" (not failed), and no byte of a name or tag aborts the JSON.

    cli_result_test.py CASE CLI MEDIA_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

CASE, CLI, MEDIA = sys.argv[1], sys.argv[2], sys.argv[3]
CLIP = os.path.join(MEDIA, "h264_aac.mp4")


def run(*args):
    return subprocess.run([os.fsencode(CLI), *(os.fsencode(a) if isinstance(a, str) else a
                                               for a in args)],
                          capture_output=True, timeout=120)


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def events(result, kind):
    lines = result.stdout.decode("utf-8").splitlines()  # strict: the output is UTF-8
    return [e for e in map(json.loads, lines) if e["event"] == kind]


def case_full_disk(tmp):
    """A Matroska output that runs out of space fails with the library's message, whatever
    step (a packet or the trailer) meets the full disk."""
    mount = os.path.join(tmp, "small")
    os.mkdir(mount)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs",
                                            mount], capture_output=True).returncode != 0:
        print("skipped: a small file system cannot be mounted here (needs root)")
        sys.exit(77)
    try:
        for fill in (0, 300):  # KiB taken before the run: the trailer fails, or a packet
            filler = os.path.join(mount, "filler")
            with open(filler, "wb") as f:
                f.write(b"\0" * (fill << 10))
            out = os.path.join(mount, "out.mkv")
            result = run("--json", "--min-free", "0", "-y",
                         "-i", "testsrc2=size=320x240:rate=25:duration=6", "-I", "-f lavfi",
                         "-o", out, "-O", "-c:v ffv1")
            ends = events(result, "terminate")
            check(len(ends) == 1, result.stdout.decode())
            end = ends[0]
            check(result.returncode == 1, f"{fill} KiB: exit {result.returncode}: {end}")
            check(end["error"] and not end["finished"] and end["result"] != "ok", f"{fill}: {end}")
            check("No space left on device" in end["message"], f"{fill}: {end['message']}")
            os.remove(filler)
            if os.path.exists(out):
                os.remove(out)
    finally:
        subprocess.run(["umount", "-l", mount])


def case_failed_mid_stream(tmp):
    """A filter that fails after the first pictures were written fails the task with the
    library's message (exit 1), whether the failure comes back from the graph the loop asks or
    from a picture pushed into it."""
    failing = "scale=w='if(gt(t,1),0/0,320)':h=240:eval=frame"  # no width after 1 s
    jobs = [  # name, output options, the message
        ("graph asked", f'-filter_complex "testsrc2=size=320x240:rate=25:duration=3,{failing}[v]" '
                        '-map "[v]" -c:v mpeg4', "Error while filtering: Invalid argument"),
        ("picture pushed", f'-vf "{failing}" -c:v mpeg4', "filter network: Invalid argument"),
    ]
    for name, options, message in jobs:
        out = os.path.join(tmp, name.replace(" ", "_") + ".mkv")
        result = run("--json", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-I", "-f lavfi",
                     "-o", out, "-O", options)
        ends = events(result, "terminate")
        check(len(ends) == 1, f"{name}: {result.stdout.decode()}")
        end = ends[0]
        check(result.returncode == 1, f"{name}: exit {result.returncode}: {end}")
        check(end["error"] and not end["finished"] and end["result"] != "ok", f"{name}: {end}")
        check(message in end["message"], f"{name}: {end['message']}")
        check(events(result, "final")[0]["failed"] == 1, f"{name}: {result.stdout.decode()}")


def case_unchecked(tmp):
    """Outputs without a reader and lengths the options decide are not checked, and not failed."""
    five = os.path.join(tmp, "five.wav")
    made = run("-i", "sine=frequency=440:duration=5", "-I", "-f lavfi", "-o", five)
    check(made.returncode == 0, made.stderr.decode())
    jobs = [  # name, inputs, output's name and options
        ("framemd5", ["-i", CLIP], "sums.txt", "-f framemd5"),
        ("md5", ["-i", CLIP], "sum.md5", "-f md5"),
        ("amix shortest", ["-i", CLIP, "-i", five], "mix.mka",
         '-filter_complex "[0:a][1:a]amix=inputs=2:duration=shortest[a]" -map "[a]" -c:a mp2'),
    ]
    for name, inputs, out, options in jobs:
        result = run("--json", *inputs, "-o", os.path.join(tmp, out), "-O", options)
        ends = events(result, "terminate")
        check(result.returncode == 0, f"{name}: exit {result.returncode}: "
              f"{result.stdout.decode()} {result.stderr.decode()}")
        check(ends[0]["finished"] and ends[0]["result"] == "unchecked", f"{name}: {ends[0]}")
        check(ends[0]["result_message"] != "", f"{name}: no reason")
        plain = run(*inputs, "-o", os.path.join(tmp, "again." + out), "-O", options)
        check(plain.returncode == 0 and b": done, result not checked: " in plain.stdout,
              f"{name}: {plain.stdout}")


def case_not_utf8(tmp):
    """Names and tags that are not UTF-8 reach the JSON as U+FFFD instead of ending the program."""
    name = os.path.join(tmp.encode(), b"bad\xff.mp4")
    result = run("--json", "-i", CLIP, "-o", name, "-O",
                 b"-c:v mpeg4 -t 1 -c:a mp2 -metadata title=Caf\xe9")
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr.decode('latin-1')}")
    check(events(result, "final")[0]["exit_code"] == 0, result.stdout.decode())
    missing = os.path.join(tmp.encode(), b"missing\xff.mp4")
    result = run("--json", "-i", missing, "-o", name + b".mkv")
    check(result.returncode == 1, f"missing: exit {result.returncode}")
    errors = events(result, "error")
    check(errors and "\ufffd" in errors[0]["message"], result.stdout.decode())
    os.symlink(CLIP, name + b".mov")
    result = run("--format", "mp4", "--dry-run", "--json", "-i", name + b".mov")
    check(result.returncode == 0, f"dry run: exit {result.returncode}: "
          f"{result.stderr.decode('latin-1')}")
    jobs = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    check(jobs and "\ufffd" in json.dumps(jobs[0], ensure_ascii=False), str(jobs))


CASES = {"full_disk": case_full_disk, "failed_mid_stream": case_failed_mid_stream,
         "unchecked": case_unchecked, "not_utf8": case_not_utf8}

with tempfile.TemporaryDirectory() as folder:
    CASES[CASE](folder)
print("passed")
