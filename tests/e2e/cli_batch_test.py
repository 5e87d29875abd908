#!/usr/bin/env python3
"""kinorama-cli over whole batches: results read back, the state file, disk space, parallel.

    cli_batch_test.py CASE CLI MEDIA_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

CASE, CLI, MEDIA = sys.argv[1], sys.argv[2], sys.argv[3]
CLIP = os.path.join(MEDIA, "h264_aac.mp4")
FAST = "-c:v mpeg4 -q:v 8 -c:a aac -b:a 64k"


def run(*args, **kwargs):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120, **kwargs)


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def events(result, kind):
    return [e for e in map(json.loads, result.stdout.splitlines()) if e["event"] == kind]


def case_result(tmp):
    """A short output fails with its reason; -t past the end and a plain conversion succeed."""
    short, past, plain = (os.path.join(tmp, n) for n in ("short.mp4", "past.mp4", "plain.mkv"))
    result = run("--json", "--threads", "2",
                 "-i", os.path.join(MEDIA, "cut_short.mp4"), "-o", short, "-O", FAST,
                 "-i", CLIP, "-o", past, "-O", FAST + " -t 60",
                 "-i", CLIP, "-o", plain, "-O", "-c copy")
    check(result.returncode == 1, f"exit {result.returncode}: {result.stdout}")
    ends = {e["task"]: e for e in events(result, "terminate")}
    check(ends[0]["finished"] and ends[0]["result"] == "failed", str(ends[0]))
    message = ends[0]["result_message"]
    check(message.startswith("Output is ") and message.endswith(" s long, expected 10.0 s"),
          message)
    check(ends[1]["result"] == "ok" and ends[2]["result"] == "ok", str(ends))
    final = events(result, "final")[0]
    check(final["finished"] == 2 and final["failed"] == 1, str(final))

    result = run("-i", os.path.join(MEDIA, "cut_short.mp4"), "-o", short + ".mkv", "-O", FAST)
    check(result.returncode == 1 and "short.mp4.mkv: result failed: Output is " in result.stdout,
          result.stdout)
    result = run("--no-verify", "--json", "-i", os.path.join(MEDIA, "cut_short.mp4"),
                 "-o", short + ".avi", "-O", FAST)
    check(result.returncode == 0, f"--no-verify: exit {result.returncode}")
    check(events(result, "terminate")[0]["result"] is None, result.stdout)


CASES = {"result": case_result}

with tempfile.TemporaryDirectory() as folder:
    CASES[CASE](folder)
print("passed")
