#!/usr/bin/env python3
"""kinorama-cli --state: which paths it takes, what it removes, how it knows a job again.

    cli_state_test.py CASE CLI MEDIA_DIR
"""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import state_journal

CASE, CLI, MEDIA = sys.argv[1], sys.argv[2], sys.argv[3]
CLIP = os.path.join(MEDIA, "h264_aac.mp4")
SLOW = "testsrc2=size=160x120:rate=25:duration=2"  # with -re: two seconds a job


def run(*args, **kwargs):
    kwargs.setdefault("timeout", 120)
    return subprocess.run([CLI, *args], capture_output=True, **kwargs)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def content(path):
    with open(path, "rb") as f:
        return f.read()


def slow_job(out):
    return ["-i", SLOW, "-I", "-f lavfi -re", "-o", out, "-O", "-c:v mpeg4"]


def kill_during_first_job(args):
    """Starts the batch and kills it half a second into its first job."""
    proc = subprocess.Popen([CLI, "--json", "--threads", "1", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    for line in proc.stdout:
        event = json.loads(line)
        if event["event"] == "progress" and event["time_us"] > 300000:
            break
    proc.send_signal(signal.SIGKILL)
    proc.communicate()


def a_journal(tmp):
    journal = os.path.join(tmp, "real.json")
    check(run("--state", journal, "-i", CLIP, "-o", os.path.join(tmp, "first.mkv"),
              "-O", "-c copy").returncode == 0, "a new state file")
    return journal


def paths_refused(tmp):
    """Anything but a journal or a free name is refused (exit 2) and left exactly as it was."""
    journal = a_journal(tmp)

    def folder(path):
        os.mkdir(path)
        with open(os.path.join(path, "holiday.mp4"), "w") as f:
            f.write("the user's")

    failures = []
    makers = {
        "a folder": folder,
        "a media file (swapped arguments)": lambda path: shutil.copy(CLIP, path),
        "a pipe": os.mkfifo,
        "a device": lambda path: os.symlink("/dev/zero", path),
        "a link to a journal": lambda path: os.symlink(journal, path),
        "an empty file": lambda path: open(path, "w").close(),
    }
    for name, make in makers.items():
        path = os.path.join(tmp, "state")
        try:
            refused_and_kept(tmp, name, make, path)
        except Exception as e:  # noqa: BLE001 - a hang is a failure like any other
            failures.append(f"{name}: {e!r}")
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)
    check(not failures, "; ".join(failures))


def refused_and_kept(tmp, name, make, path):
    make(path)
    before = sorted(os.listdir(tmp))
    kind = os.lstat(path).st_mode
    data = content(path) if os.path.isfile(path) and not os.path.islink(path) else None
    result = run("--state", path, "-i", CLIP, "-o", os.path.join(tmp, "out.mkv"),
                 "-O", "-c copy", timeout=20)
    check(result.returncode == 2, f"{name}: exit {result.returncode}: {result.stderr}")
    check(b"left as it is" in result.stderr, f"{name}: {result.stderr}")
    check(sorted(os.listdir(tmp)) == before, f"{name}: {sorted(os.listdir(tmp))}")
    check(os.lstat(path).st_mode == kind, f"{name}: changed kind")
    if data is not None:
        check(content(path) == data, f"{name}: changed content")


def paths_planted_link(tmp):
    """A planted temporary link is not followed: its target stays the user's."""
    journal = a_journal(tmp)
    victim = os.path.join(tmp, "victim.mp4")
    shutil.copy(CLIP, victim)
    os.symlink(victim, journal + ".tmp")
    result = run("--state", journal, "-i", CLIP, "-o", os.path.join(tmp, "second.mkv"),
                 "-O", "-c copy")
    check(result.returncode == 0, f"planted link: exit {result.returncode}: {result.stderr}")
    check(content(victim) == content(CLIP), "the link's target was overwritten")


def paths_min_free(tmp):
    # Sizes past the 64-bit count are refused rather than turning the guard off.
    for size in ("1e19", "9999999T"):
        result = run("--min-free", size, "-i", CLIP, "-o", os.path.join(tmp, "x.mkv"))
        check(result.returncode == 2, f"--min-free {size}: exit {result.returncode}")


def held(tmp):
    """A state file held by a live run is refused: no second run converts without a journal."""
    state = os.path.join(tmp, "batch.json")
    proc = subprocess.Popen([CLI, "--json", "--threads", "1", "--state", state,
                             *slow_job(os.path.join(tmp, "a.mp4"))],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in proc.stdout:
        if json.loads(line)["event"] == "progress":
            break
    result = run("--state", state, *slow_job(os.path.join(tmp, "a.mp4")))
    proc.send_signal(signal.SIGKILL)
    proc.communicate()
    check(result.returncode == 2, f"exit {result.returncode}: {result.stderr}")
    check(f"held by another running instance (pid {proc.pid})".encode() in result.stderr,
          result.stderr)


def removal_never_started(tmp):
    """The user's file put at the output of a job that never started stays."""
    state = os.path.join(tmp, "one.json")
    outs = [os.path.join(tmp, f"x{i}.mkv") for i in (1, 2)]
    args = ["--state", state, *slow_job(outs[0]), *slow_job(outs[1])]
    kill_during_first_job(args)
    check(not os.path.exists(outs[1]), "job 2 started")
    with open(outs[1], "w") as f:
        f.write("the user's")
    result = run(*args)
    check(content(outs[1]) == b"the user's", f"the user's file was removed: {result.stderr}")
    check(f"removed {outs[0]}".encode() in result.stderr, result.stderr)
    check(result.returncode == 1 and b"already exists" in result.stderr, result.stderr)


def removal_same_name(tmp):
    """One file named by two jobs: refused in one batch; across runs, a later job that fails
    before opening anything never removes the earlier job's finished output."""
    state = os.path.join(tmp, "two.json")
    same = os.path.join(tmp, "same.mkv")
    first = ["-i", CLIP, "-o", same, "-O", "-c copy"]
    second = ["-i", os.path.join(tmp, "missing.mp4"), "-o", same, "-O", "-c copy"]
    both = run("--state", state, *first, *second)
    check(both.returncode == 2 and not os.path.exists(same),
          f"two jobs writing one file were not refused: {both.returncode} {both.stderr}")
    check(run("--state", state, *first).returncode == 0, "the first job")
    finished = content(same)
    for _ in range(2):
        result = run("--state", state, *second)
        check(os.path.exists(same) and content(same) == finished,
              f"the first job's output was removed: {result.stderr}")


def removal_other_folder(tmp):
    """The same relative names run from another folder are other files."""
    first, second = os.path.join(tmp, "first"), os.path.join(tmp, "second")
    os.mkdir(first)
    os.mkdir(second)
    state = os.path.join(tmp, "rel.json")
    args = ["--state", state, "-i", CLIP, "-o", "rel.mkv", "-O", "-c copy"]
    check(run(*args, cwd=first).returncode == 0, "first folder")
    result = run(*args, cwd=second)
    check(result.returncode == 0 and os.path.exists(os.path.join(second, "rel.mkv")),
          f"the job in the second folder was not done: {result.stderr}")


def identity_format(tmp):
    """--format names its output "_(new)"; run again, it is the same job, not "_(new_1)"."""
    clip = os.path.join(tmp, "clip.mp4")
    shutil.copy(CLIP, clip)
    state = os.path.join(tmp, "format.json")
    args = ["--state", state, "--format", "mp4", "-i", clip]
    check(run(*args).returncode == 0, "--format first run")
    result = run(*args)
    check(result.returncode == 0 and b"skipped" in result.stderr, result.stderr)
    check(not os.path.exists(os.path.join(tmp, "clip_(new_1).mp4")), "the job was done again")


def identity_part_of_batch(tmp):
    # Part of a batch run with the same state file: the rest is not forgotten.
    state = os.path.join(tmp, "part.json")
    a, b = (["-i", CLIP, "-o", os.path.join(tmp, n), "-O", "-c copy"] for n in ("a.mkv", "b.mkv"))
    check(run("--state", state, *a, *b).returncode == 0, "whole batch")
    check(run("--state", state, *a).returncode == 0, "part of it")
    result = run("--state", state, *a, *b)
    check(result.returncode == 0 and result.stderr.count(b"skipped") == 2, result.stderr)


def identity_name_bytes(tmp):
    # File names are bytes: a name that is not UTF-8 is journaled and known again.
    odd = os.path.join(tmp.encode(), b"bad\xff.mp4")
    shutil.copy(CLIP, odd)
    state = os.path.join(tmp, "bytes.json")
    args = [b"--state", state.encode(), b"-i", odd, b"-o", odd + b".mkv", b"-O", b"-c copy"]
    result = run(*args)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    result = run(*args)
    check(result.returncode == 0 and b"skipped" in result.stderr, result.stderr)
    check(state_journal.read_jobs(state)[0]["inputs"][0]["file"] == {"hex": odd.hex()},
          "the name's bytes")


def identity_captions(tmp):
    # Other captions drawn onto the same job: other work.
    srt = [os.path.join(tmp, f"c{i}.srt") for i in (1, 2)]
    for i, name in enumerate(srt):
        with open(name, "w") as f:
            f.write(f"1\n00:00:00,000 --> 00:00:05,000\nCaption {i}\n")
    state = os.path.join(tmp, "captions.json")
    job = ["-i", CLIP, "-o", os.path.join(tmp, "cap.mp4"), "-O", "-t 1 -c:v mpeg4 -an -y"]
    check(run("--state", state, "--captions", srt[0], *job).returncode == 0, "captions")
    result = run("--state", state, "--captions", srt[1], *job)
    check(result.returncode == 0 and b"skipped" not in result.stderr, result.stderr)
    result = run("--state", state, "--captions", srt[1], *job)
    check(b"skipped" in result.stderr, result.stderr)


CASES = {"paths": [paths_refused, paths_planted_link, paths_min_free], "held": [held],
         "removal": [removal_never_started, removal_same_name, removal_other_folder],
         "identity": [identity_format, identity_part_of_batch, identity_name_bytes,
                      identity_captions]}

failed = False
for part in CASES[CASE]:  # every part runs, so each fault shows on its own
    with tempfile.TemporaryDirectory() as folder:
        try:
            part(folder)
            print(f"{part.__name__}: passed")
        except Exception as e:  # noqa: BLE001 - a part that breaks fails, the others still run
            print(f"{part.__name__}: FAILED: {e!r}")
            failed = True
sys.exit(1 if failed else 0)
