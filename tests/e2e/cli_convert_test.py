#!/usr/bin/env python3
"""kinorama-cli converting, as a user runs it: exit codes, JSON events, Ctrl-C, batch files.

    cli_convert_test.py CASE CLI MEDIA_DIR
"""
import json
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

CASE, CLI, MEDIA = sys.argv[1], sys.argv[2], sys.argv[3]
CLIP = os.path.join(MEDIA, "h264_aac.mp4")
FAST = "-c:v mpeg4 -q:v 8 -c:a aac -b:a 64k"


def lavfi(seconds, size="160x120"):
    return ["-i", f"testsrc2=size={size}:rate=25:duration={seconds}", "-I", "-f lavfi -re"]


def run(*args, **kwargs):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120, **kwargs)


def probe(path):
    """Duration in seconds and decoded video frames of a file, as ffprobe reads it."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames:format=duration", "-of", "json",
                          path], capture_output=True, text=True).stdout
    data = json.loads(out or "{}")
    frames = int(data.get("streams", [{}])[0].get("nb_read_frames", 0)) if data.get("streams") else 0
    return float(data.get("format", {}).get("duration", 0)), frames


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def case_convert(tmp):
    a, b = os.path.join(tmp, "a.mp4"), os.path.join(tmp, "b.mkv")
    result = run("--threads", "2", "-i", CLIP, "-o", a, "-O", FAST,
                 "-i", CLIP, "-o", b, "-O", "-c:v libx264 -preset ultrafast -c:a copy")
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    check("2 of 2 tasks finished" in result.stdout, result.stdout)
    for path in (a, b):
        duration, frames = probe(path)
        check(frames == 50 and abs(duration - 2) < 0.1, f"{path}: {duration} s, {frames} frames")


def case_usage(tmp):
    bad = [["-I", "-y"], ["-i", CLIP], ["-o", "x.mp4"], ["--threads", "-1", "-i", CLIP, "-o", "x"],
           ["--priority", "high", "-i", CLIP, "-o", "x"], ["--bogus"],
           ["--batch", os.path.join(tmp, "missing.txt")], ["--info", CLIP, "-i", CLIP, "-o", "x"],
           ["--log-level", "loud", "-i", CLIP, "-o", "x"]]
    for args in bad:
        result = run(*args)
        check(result.returncode == 2, f"{args}: exit {result.returncode}")
        lines = result.stderr.strip().splitlines()
        check(len(lines) == 1 and lines[0].startswith("kinorama-cli: "), f"{args}: {result.stderr!r}")
    result = run("--help")
    check(result.returncode == 0 and "Examples:" in result.stdout, "--help")
    check("Usage: kinorama-cli [OPTIONS]" in result.stdout, f"--help: {result.stdout[:200]!r}")
    result = run("--version")
    check(result.returncode == 0 and result.stdout.startswith("kinorama-cli 0."),
          f"--version: exit {result.returncode}: {result.stdout!r}")


def case_failures(tmp):
    good = os.path.join(tmp, "good.mp4")
    # A missing input, an output in a missing folder, a bad option and a folder as the output:
    # the good job still runs.
    result = run("-i", os.path.join(tmp, "nothere.avi"), "-o", os.path.join(tmp, "x.mp4"),
                 "-i", CLIP, "-o", os.path.join(tmp, "no", "such", "folder.mp4"),
                 "-i", CLIP, "-o", os.path.join(tmp, "y.mp4"), "-O", "-nonsense 3",
                 "-i", CLIP, "-o", good, "-O", FAST,
                 "-i", CLIP, "-o", tmp)
    check(result.returncode == 1, f"exit {result.returncode}")
    for text in ("job 1: ", "job 2: ", "job 3: "):
        check(text in result.stderr, f"{text!r} missing in {result.stderr}")
    check(f"job 5: the output {tmp} is a folder; give the name of a file in it" in result.stderr,
          result.stderr)
    check("1 of 1 task finished, 4 failed" in result.stdout, result.stdout)
    check(probe(good)[1] == 50, "the good job's output")


def case_json(tmp):
    result = run("--json", "--threads", "2", *lavfi(1.2), "-o", os.path.join(tmp, "a.mp4"),
                 "-O", "-c:v mpeg4", "-i", CLIP, "-o", os.path.join(tmp, "b.mp4"), "-O", FAST)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    events = [json.loads(line) for line in result.stdout.splitlines()]
    kinds = [e["event"] for e in events]
    check("progress" in kinds, "no progress event")
    terminates = sorted(e["task"] for e in events if e["event"] == "terminate")
    check(terminates == [0, 1], f"terminate events {terminates}")
    check(events[-1]["event"] == "final" and events[-1]["task"] == -1, "final event last")
    check(events[-1]["finished"] == 2 and events[-1]["exit_code"] == 0, str(events[-1]))
    progress = [e for e in events if e["event"] == "progress" and e["task"] == 1]
    check(progress and progress[-1]["percent"] is not None, "percent of a file of known length")


def case_interrupt(tmp, threads):
    out = os.path.join(tmp, "long.mp4")
    proc = subprocess.Popen([CLI, "--json", "--threads", threads, *lavfi(30), "-o", out,
                             "-O", "-c:v libx264 -preset ultrafast"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Wait for the conversion to be under way.
    for line in proc.stdout:
        if json.loads(line)["event"] == "progress":
            break
    time.sleep(1.0)
    proc.send_signal(signal.SIGINT)
    stdout, stderr = proc.communicate(timeout=60)
    check(proc.returncode == 1, f"exit {proc.returncode}: {stderr}")
    events = [json.loads(line) for line in stdout.splitlines()]
    ends = [e for e in events if e["event"] == "terminate"]
    check(len(ends) == 1 and not ends[0]["finished"] and not ends[0]["error"], str(ends))
    check(events[-1]["event"] == "final" and events[-1]["stopped"] == 1, str(events[-1]))
    duration, frames = probe(out)
    check(frames > 10 and 0.5 < duration < 20, f"stopped output: {duration} s, {frames} frames")


def case_abort(tmp):
    out = os.path.join(tmp, "long.mp4")
    # An encoder with a long look-ahead: finishing after the first Ctrl-C takes a while.
    proc = subprocess.Popen([CLI, "--json", "-i", "testsrc2=size=1280x720:rate=25:duration=60",
                             "-I", "-f lavfi", "-o", out,
                             "-O", "-c:v libx264 -preset veryslow -threads 1"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in proc.stdout:
        if json.loads(line)["event"] == "progress":
            break
    proc.send_signal(signal.SIGINT)
    time.sleep(0.2)  # two signals sent at once arrive as one
    proc.send_signal(signal.SIGINT)
    proc.communicate(timeout=30)
    check(proc.returncode == 130, f"exit {proc.returncode}")


def start_long_run(out, *extra):
    """A 30-second real-time conversion, returned once it is under way (its first progress)."""
    proc = subprocess.Popen([CLI, "--json", *extra, *lavfi(30), "-o", out,
                             "-O", "-c:v libx264 -preset ultrafast"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in proc.stdout:
        if json.loads(line)["event"] == "progress":
            break
    time.sleep(0.5)
    return proc


def check_stopped_output(out):
    duration, frames = probe(out)
    check(frames > 5 and 0.2 < duration < 20, f"stopped output: {duration} s, {frames} frames")


def case_stop_signals(tmp):
    # Closing the terminal (SIGHUP, maybe repeated) and `timeout` (SIGTERM to the process, then
    # to its group) stop gracefully, as one Ctrl-C: the output is finished and playable.
    for signals in ([signal.SIGHUP], [signal.SIGHUP, signal.SIGHUP],
                    [signal.SIGTERM, signal.SIGTERM]):
        out = os.path.join(tmp, f"{signals[0].name}{len(signals)}.mp4")
        proc = start_long_run(out)
        for sig in signals:
            proc.send_signal(sig)
            time.sleep(0.2)  # two signals sent at once arrive as one
        stdout, stderr = proc.communicate(timeout=60)
        check(proc.returncode == 1, f"{signals}: exit {proc.returncode}: {stderr}")
        events = [json.loads(line) for line in stdout.splitlines()]
        check(events and events[-1]["event"] == "final" and events[-1]["stopped"] == 1,
              f"{signals}: {events[-1:]}")
        check_stopped_output(out)


def under_kill_timeout(args, seconds):
    """Popen of the CLI under `timeout -s KILL`, so a run that ignores every signal still ends,
    and the CLI's own process id (timeout's child) to signal."""
    proc = subprocess.Popen(["timeout", "-s", "KILL", str(seconds), CLI, *args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    children = f"/proc/{proc.pid}/task/{proc.pid}/children"
    for _ in range(100):
        with open(children) as f:
            pids = f.read().split()
        if pids:
            return proc, int(pids[0])
        time.sleep(0.05)
    proc.kill()
    sys.exit("FAILED: the CLI did not start")


def case_fifo_output(tmp):
    # A FIFO without a reader holds the output's open until one comes: a stop must end that wait.
    fifo = os.path.join(tmp, "out.mkv")
    os.mkfifo(fifo)
    for sig, threads in ((signal.SIGTERM, "2"), (signal.SIGINT, "2"), (signal.SIGTERM, "0"),
                         (signal.SIGINT, "0")):
        what = f"{sig.name}, --threads {threads}"
        proc, cli = under_kill_timeout(["--json", "--threads", threads, "-i", CLIP, "-o", fifo,
                                        "-O", FAST], 20)
        time.sleep(1.5)  # the output is waiting for a reader by now
        os.kill(cli, sig)
        stdout, stderr = proc.communicate(timeout=30)
        check(proc.returncode == 1, f"{what}: exit {proc.returncode}: {stderr}")
        events = [json.loads(line) for line in stdout.splitlines()]
        check(events and events[-1]["event"] == "final" and events[-1]["stopped"] == 1,
              f"{what}: {events[-1:]}")
        check(sorted(os.listdir(tmp)) == ["out.mkv"] and stat.S_ISFIFO(os.stat(fifo).st_mode),
              f"{what}: {os.listdir(tmp)}")
    # A reader that comes late still gets the whole output.
    proc, _ = under_kill_timeout(["-i", CLIP, "-o", fifo, "-O", "-t 1 " + FAST], 60)
    time.sleep(1.0)
    with open(fifo, "rb") as reader:
        data = reader.read()
    proc.communicate(timeout=30)
    check(proc.returncode == 0 and data[:4] == b"\x1a\x45\xdf\xa3",
          f"late reader: exit {proc.returncode}, {len(data)} bytes")


def case_closed_stdout(tmp):
    # `kinorama-cli --json ... | head -c1`: the reader goes away; the run stops gracefully.
    out = os.path.join(tmp, "closed.mp4")
    proc = start_long_run(out)
    proc.stdout.close()
    stderr = proc.stderr.read()
    proc.wait(timeout=60)
    check(proc.returncode == 1, f"exit {proc.returncode}: {stderr}")
    check_stopped_output(out)


def case_stdout_output(tmp):
    # "-" (and pipe:1) is the standard output: it holds the video and nothing else.
    for name in ("-", "pipe:1"):
        result = subprocess.run([CLI, "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                 "-I", "-f lavfi", "-o", name, "-O", "-c:v mpeg4 -f matroska"],
                                capture_output=True, timeout=120, cwd=tmp)
        check(result.returncode == 0, f"{name}: exit {result.returncode}: {result.stderr[-500:]}")
        path = os.path.join(tmp, "stdout.mkv")
        with open(path, "wb") as f:
            f.write(result.stdout)
        duration, frames = probe(path)
        check(frames == 25, f"{name}: {frames} frames in what the standard output held")
        check(b"1 of 1 task finished" in result.stderr, f"{name}: {result.stderr[-300:]!r}")
    check(not os.path.exists(os.path.join(tmp, "-")), "a file named '-' was written")


def case_log_file(tmp):
    result = run("--log-file", os.path.join(tmp, "no", "such", "folder", "log.txt"),
                 *lavfi(1), "-o", os.path.join(tmp, "x.mp4"))
    check(result.returncode == 2, f"exit {result.returncode}")
    check("cannot write the log file" in result.stderr, result.stderr)


def case_batch(tmp):
    batch = os.path.join(tmp, "jobs.txt")
    with open(batch, "w") as f:
        f.write("# two conversions\n")
        f.write(f'-i "{CLIP}" -o "{tmp}/one file.mp4" -O "{FAST}"\n\n')
        f.write(f'-i "{CLIP}" -I "-t 1" -o "{tmp}/two.mkv" -O "-c copy"\n')
    result = run("--batch", batch, "--threads", "0", "--quiet")
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    check(result.stdout == "", f"--quiet printed {result.stdout!r}")
    check(probe(os.path.join(tmp, "one file.mp4"))[1] == 50, "first batch job")
    check(0.9 < probe(os.path.join(tmp, "two.mkv"))[0] < 1.2, "second batch job")


def case_overwrite(tmp):
    out = os.path.join(tmp, "out.mp4")
    with open(out, "w") as f:
        f.write("keep")
    # An existing output is refused unless the user allows it; -n in its options forbids it.
    for flags, options in (([], "-c copy"), ([], "-c copy -n"), (["-y"], "-c copy -n")):
        result = run(*flags, "-i", CLIP, "-o", out, "-O", options)
        check(result.returncode == 1, f"{flags} {options}: exit {result.returncode}")
        check(f"{out} already exists" in result.stderr, f"{flags} {options}: {result.stderr}")
        check(open(out).read() == "keep", f"{flags} {options}: the output was written")
    for flags, options in ((["-y"], "-c copy"), (["--overwrite"], "-c copy"), ([], "-c copy -y")):
        with open(out, "w") as f:
            f.write("keep")
        result = run(*flags, "-i", CLIP, "-o", out, "-O", options)
        check(result.returncode == 0, f"{flags} {options}: exit {result.returncode}: {result.stderr}")
        check(probe(out)[1] == 50, f"{flags} {options}: the output was not replaced")
    # Converting a file onto itself is refused by the engine even with -y; the input stays whole.
    clip = os.path.join(tmp, "clip.mp4")
    with open(CLIP, "rb") as src, open(clip, "wb") as dst:
        dst.write(src.read())
    size = os.path.getsize(clip)
    for same in (clip, os.path.join(tmp, ".", "clip.mp4"), os.path.join(tmp, "..", os.path.basename(tmp), "clip.mp4")):
        result = run("-y", "-i", clip, "-o", same, "-O", "-c copy")
        check(result.returncode == 1, f"{same}: exit {result.returncode}")
        check("is the same file as the input" in result.stderr, result.stderr)
        check(os.path.getsize(clip) == size and probe(clip)[1] == 50, f"{same}: input damaged")


def case_file_gate(tmp):
    """Files the run must not write: one output named twice, inputs behind protocols or muxers
    that open files of their own, existing numbered files and pictures, an empty name."""
    clip = os.path.join(tmp, "in.mp4")
    with open(CLIP, "rb") as src, open(clip, "wb") as dst:
        dst.write(src.read())
    size = os.path.getsize(clip)
    out = os.path.join(tmp, "out.mkv")
    for threads in ("1", "2"):
        result = run("--threads", threads, "-i", clip, "-o", out, "-O", "-c copy",
                     "-i", CLIP, "-o", os.path.join(tmp, ".", "out.mkv"), "-O", "-c copy")
        check(result.returncode == 2, f"same output: exit {result.returncode}: {result.stderr}")
        check("jobs 1 and 2 write the same file" in result.stderr, result.stderr)
        check(not os.path.exists(out), "same output: something was written")

    def keep(name):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write("keep")
        return path

    kept = keep("a.mkv")
    refused = [
        (["-i", clip, "-o", f"{kept}|{clip}", "-O", "-f tee -map 0 -c copy"], [kept]),
        (["-y", "-i", f"cache:{clip}", "-o", clip, "-O", "-c copy"], []),
        (["-y", "-i", f"subfile,,start,0,end,0,,:{clip}", "-o", clip, "-O", "-c copy"], []),
        (["-y", "-i", f"concat:{clip}|{clip}", "-o", clip, "-O", "-c copy"], []),
        (["-i", clip, "-o", os.path.join(tmp, "img%03d.png"), "-O", "-frames:v 3"],
         [keep("img002.png")]),
        (["-i", clip, "-o", os.path.join(tmp, "seg%03d.ts"), "-O",
          "-f segment -segment_time 0.5 -c:v mpeg4 -g 5 -an"], [keep("seg001.ts")]),
        (["--frame", clip, "--at", "1", "--frame-out", keep("pic.png")], []),
    ]
    for args, files in refused:
        result = run(*args)
        check(result.returncode == 1, f"{args}: exit {result.returncode}: {result.stderr}")
        check(os.path.getsize(clip) == size and probe(clip)[1] == 50, f"{args}: input damaged")
        for path in files + [kept]:
            check(open(path).read() == "keep", f"{args}: {path} was written")
    result = run("-y", "--frame", clip, "--at", "1", "--frame-out", os.path.join(tmp, "pic.png"))
    check(result.returncode == 0 and os.path.getsize(os.path.join(tmp, "pic.png")) > 4,
          f"--frame-out -y: exit {result.returncode}: {result.stderr}")
    for options in ("-c copy", "-f mp4 -c copy"):
        result = run("-i", clip, "-o", "", "-O", options)
        check(result.returncode == 1, f"empty name {options}: exit {result.returncode}")


def case_open_file_limit(tmp):
    # Every queued job holds files open; a soft limit far below the hard one is raised at start.
    wav = os.path.join(MEDIA, "audio.wav")
    jobs = []
    for i in range(60):
        jobs += ["-i", wav, "-I", "-t 0.2", "-o", os.path.join(tmp, f"{i}.mp3")]
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    result = run("--quiet", "--threads", "2", *jobs,
                 preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (48, hard)))
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr[-500:]}")
    check(len([n for n in os.listdir(tmp) if n.endswith(".mp3")]) == 60, "outputs missing")


CASES = {
    "convert": case_convert, "usage": case_usage, "failures": case_failures, "json": case_json,
    "interrupt": lambda tmp: case_interrupt(tmp, "2"),
    "interrupt_main_thread": lambda tmp: case_interrupt(tmp, "0"),
    "abort": case_abort, "batch": case_batch, "overwrite": case_overwrite,
    "open_file_limit": case_open_file_limit, "stop_signals": case_stop_signals,
    "closed_stdout": case_closed_stdout, "stdout_output": case_stdout_output,
    "log_file": case_log_file,
    "file_gate": case_file_gate, "fifo_output": case_fifo_output,
}

with tempfile.TemporaryDirectory() as folder:
    CASES[CASE](folder)
print("passed")
