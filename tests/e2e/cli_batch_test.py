#!/usr/bin/env python3
"""kinorama-cli over whole batches: results read back, the state file, disk space, parallel.

    cli_batch_test.py CASE CLI MEDIA_DIR
"""
import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import state_journal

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


def probe(path):
    """Duration in seconds and video frames of a file, as ffprobe reads it (0, 0 if unreadable)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames:format=duration", "-of", "json",
                          path], capture_output=True, text=True).stdout
    data = json.loads(out or "{}")
    streams = data.get("streams") or [{}]
    return float(data.get("format", {}).get("duration", 0)), int(streams[0].get("nb_read_frames", 0))


def journal_states(path):
    return state_journal.states(path)


def case_state_resume(tmp):
    """kill -9 in the middle of a batch, then the same command again."""
    state = os.path.join(tmp, "batch.json")
    outs = [os.path.join(tmp, f"part{i}.mp4") for i in range(4)]
    args = ["--json", "--threads", "1", "--state", state]
    for out in outs:
        args += ["-i", "testsrc2=size=160x120:rate=25:duration=2", "-I", "-f lavfi -re",
                 "-o", out, "-O", "-c:v mpeg4"]
    proc = subprocess.Popen([CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    finished = 0
    for line in proc.stdout:  # the first job done, the second under way: kill
        event = json.loads(line)
        finished += event["event"] == "terminate" and event["finished"]
        if finished and event["event"] == "progress" and event["time_us"] > 500000:
            break
    proc.send_signal(signal.SIGKILL)
    proc.communicate()
    states = journal_states(state)
    check(states[0] == "finished" and states[1] == "running" and states[2:] == ["queued"] * 2,
          str(states))
    check(os.path.exists(outs[1]) and probe(outs[1])[1] == 0, "no half-written output to redo")
    first = os.stat(outs[0]).st_mtime_ns

    result = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, f"second run: exit {result.returncode}: {result.stderr}")
    ends = events(result, "terminate")
    check(len(ends) == 3 and all(e["finished"] for e in ends), f"second run ran {ends}")
    check("job 1 (" in result.stderr and "skipped" in result.stderr, result.stderr)
    check(f"removed {outs[1]}" in result.stderr, result.stderr)
    check(os.stat(outs[0]).st_mtime_ns == first, "a finished job was done again")
    check(journal_states(state) == ["finished"] * 4, str(journal_states(state)))
    for out in outs:
        duration, frames = probe(out)
        check(frames == 50 and abs(duration - 2) < 0.1, f"{out}: {duration} s, {frames} frames")
    leftovers = [n for n in os.listdir(tmp) if n.endswith(".tmp")]
    check(not leftovers, f"left behind: {leftovers}")


def case_state_refused(tmp):
    """Damaged and newer state files are kept aside; the batch runs from an empty queue. A held
    one is refused (exit 2) and left as it is."""
    state = os.path.join(tmp, "batch.json")
    job = ["-i", CLIP, "-o", os.path.join(tmp, "out.mkv"), "-O", "-c copy -y"]
    contents = {"damaged": '{"format":"kinorama-queue","version":2}\n{"job":{"inp\n',
                "newer": '{"format":"kinorama-queue","version":99}\n'}
    for kind, text in contents.items():
        with open(state, "w") as f:
            f.write(text)
        result = run("--state", state, *job)
        check(result.returncode == 0, f"{kind}: exit {result.returncode}: {result.stderr}")
        check(f"it is kept as {state}.{kind}" in result.stderr, f"{kind}: {result.stderr}")
        with open(f"{state}.{kind}") as f:
            check(f.read() == text, f"{kind}: the kept file was changed")
        check(journal_states(state) == ["finished"], f"{kind}: {journal_states(state)}")
        os.remove(state)

    run("--state", state, *job)
    with open(state, "rb") as f:
        held = f.read()
    with open(state + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        lock.write("4242\n")
        lock.flush()
        result = run("--state", state, *job)
    check(result.returncode == 2, f"held: exit {result.returncode}: {result.stderr}")
    check("held by another running instance (pid 4242)" in result.stderr, result.stderr)
    with open(state, "rb") as f:
        check(f.read() == held, "a held state file was written")


def case_min_free(tmp):
    """An output file system below the reserve holds the run until space is freed."""
    mount = os.path.join(tmp, "small")
    os.mkdir(mount)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32m", "tmpfs",
                                            mount], capture_output=True).returncode != 0:
        print("skipped: a small file system cannot be mounted here (needs root)")
        sys.exit(77)
    try:
        for threads in ("1", "0"):  # worker threads, and the task in the main thread
            filler = os.path.join(mount, "filler")
            with open(filler, "wb") as f:
                f.write(b"\0" * (24 << 20))
            out = os.path.join(mount, f"out{threads}.mp4")
            args = ["--json", "--threads", threads, "--min-free", "16M",
                    "-i", "testsrc2=size=160x120:rate=25:duration=2", "-I", "-f lavfi -re",
                    "-o", out, "-O", "-c:v mpeg4"]
            proc = subprocess.Popen([CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True)
            seen = []
            for line in proc.stdout:
                event = json.loads(line)
                seen.append(event["event"])
                if event["event"] == "paused":
                    check("Low disk space: " in event["message"] and "16.0 MiB reserved" in
                          event["message"], event["message"])
                    time.sleep(1.5)
                    check(proc.poll() is None, "the run did not wait")
                    os.remove(filler)
            proc.wait(timeout=60)
            check(proc.returncode == 0, f"exit {proc.returncode}: {proc.stderr.read()}")
            check("paused" in seen and "resumed" in seen, str(seen))
            check(seen.index("resumed") > seen.index("paused"), str(seen))
            duration, frames = probe(out)
            check(frames == 50, f"{out}: {duration} s, {frames} frames")
    finally:
        subprocess.run(["umount", "-l", mount])


def mount_small_tmpfs(tmp, size):
    mount = os.path.join(tmp, "small")
    os.mkdir(mount)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs",
                                            mount], capture_output=True).returncode != 0:
        print("skipped: a small file system cannot be mounted here (needs root)")
        sys.exit(77)
    return mount


def fill(path, megabytes):
    with open(path, "wb") as f:
        f.write(b"\0" * (megabytes << 20))


def case_min_free_small_fs(tmp):
    """The default reserve fits a small file system (5 % of it): a 50 MB stick with 10 MB free
    does not pause for ever. A pause longer than --min-free-wait fails only the job short of
    space; the job writing elsewhere finishes."""
    mount = mount_small_tmpfs(tmp, "50m")
    try:
        fill(os.path.join(mount, "filler"), 40)
        out = os.path.join(mount, "default.mp4")
        result = subprocess.run([CLI, "--json", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                 "-I", "-f lavfi", "-o", out, "-O", "-c:v mpeg4"],
                                capture_output=True, text=True, timeout=60)
        events = [json.loads(line)["event"] for line in result.stdout.splitlines()]
        check(result.returncode == 0 and "paused" not in events,
              f"exit {result.returncode}, {events}: {result.stderr}")

        fill(os.path.join(mount, "filler2"), 9)
        starved, elsewhere = os.path.join(mount, "starved.mp4"), os.path.join(tmp, "elsewhere.mp4")
        job = ["-i", "testsrc2=size=160x120:rate=25:duration=4", "-I", "-f lavfi -re",
               "-O", "-c:v mpeg4"]
        result = subprocess.run([CLI, "--json", "--threads", "2", "--min-free", "16M",
                                 "--min-free-wait", "2s", *job[:4], "-o", starved, *job[4:],
                                 *job[:4], "-o", elsewhere, *job[4:]],
                                capture_output=True, text=True, timeout=60)
        check(result.returncode == 1, f"exit {result.returncode}: {result.stderr}")
        ends = {e["task"]: e for e in map(json.loads, result.stdout.splitlines())
                if e["event"] == "terminate"}
        check(ends[0]["error"] and "stayed below the disk-space reserve for 2 s" in
              ends[0]["message"], str(ends.get(0)))
        check(ends[1]["finished"] and not ends[1]["error"], str(ends.get(1)))
        check(probe(elsewhere)[1] == 100, "the job writing elsewhere")
    finally:
        subprocess.run(["umount", "-l", mount])


def case_parallel(tmp):
    """A batch file spread by GNU Parallel over workers (here two on this machine, -S 2/:), one
    kinorama-cli per job line; the documented pipeline with the machines' list replaced."""
    jobs, log = os.path.join(tmp, "jobs.txt"), os.path.join(tmp, "jobs.log")
    names = ["one.mp4", "two words.mkv", "three.mp4", "four.mkv"]
    with open(jobs, "w") as f:
        f.write("# spread over machines\n\n")
        for name in names:
            f.write(f'-i "{CLIP}" -o "{tmp}/{name}" -O "{FAST}"\n')
        f.write(f'-i "{tmp}/missing.mp4" -o "{tmp}/never.mp4"\n')
    pipeline = ("grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' \"$1\" | "
                "parallel --will-cite --pipe -N1 --sshlogin 2/: --joblog \"$2\" "
                "\"$3\" --quiet --threads 1 --batch -")
    result = subprocess.run(["bash", "-c", pipeline, "spread", jobs, log, CLI],
                            capture_output=True, text=True, timeout=120)
    check(result.returncode == 1, f"parallel exit {result.returncode} (one job fails): "
          f"{result.stderr}")
    with open(log) as f:
        codes = sorted(int(line.split("\t")[6]) for line in f.readlines()[1:])
    check(codes == [0, 0, 0, 0, 1], f"job exit codes {codes}")
    for name in names:
        duration, frames = probe(os.path.join(tmp, name))
        check(frames == 50 and abs(duration - 2) < 0.1, f"{name}: {duration} s, {frames} frames")


CASES = {"result": case_result, "parallel": case_parallel, "min_free": case_min_free,
         "min_free_small_fs": case_min_free_small_fs, "state_resume": case_state_resume,
         "state_refused": case_state_refused}

with tempfile.TemporaryDirectory() as folder:
    CASES[CASE](folder)
print("passed")
