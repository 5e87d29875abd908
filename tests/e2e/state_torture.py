#!/usr/bin/env python3
"""kinorama-cli --state killed with SIGKILL at random moments, run again until the batch is done.

    state_torture.py CLI [--rounds N] [--seed S] [--jobs J]

After every round the user's files (one beside the outputs, one at a job's output name) must be
byte for byte as they were, and no output of a job the journal holds as finished may have been
written again. At the end every output is whole (ffprobe) and was converted once. Each round's
seed and kill moment are printed, so a failing round can be replayed.
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

import state_journal

FRAMES = 25


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else 0


def identity(path):
    st = os.stat(path)
    return st.st_ino, st.st_mtime_ns, st.st_size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    opts = parser.parse_args()
    rng = random.Random(opts.seed)
    print(f"seed {opts.seed}, {opts.rounds} killed rounds, {opts.jobs} jobs")

    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "state.json")
        outs = [os.path.join(tmp, f"out{i}.mkv") for i in range(opts.jobs)]
        decoys = {os.path.join(tmp, "beside.mkv"): os.urandom(5000),
                  os.path.join(tmp, "taken.mkv"): os.urandom(7000)}
        for path, data in decoys.items():
            with open(path, "wb") as f:
                f.write(data)
        args = [opts.cli, "--quiet", "--threads", "2", "--state", state]
        for i, out in enumerate(outs):
            args += ["-i", f"testsrc2=size=160x120:rate=25:duration={1 + i % 2}",
                     "-I", "-f lavfi" + " -re" * (i % 2), "-o", out, "-O", "-c:v mpeg4 -g 5"]
        args += ["-i", f"testsrc2=size=160x120:rate=25:duration=1", "-I", "-f lavfi",
                 "-o", os.path.join(tmp, "taken.mkv"), "-O", "-c:v mpeg4"]

        finished = {}  # output: its identity when the journal first held it finished
        unnoted = 0
        killed = 0
        attempt = 0
        while True:
            attempt += 1
            kill = killed < opts.rounds
            delay = rng.uniform(0.0, 2.2)
            proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if kill:
                try:
                    proc.wait(timeout=delay)
                except subprocess.TimeoutExpired:
                    proc.send_signal(signal.SIGKILL)
            _, err = proc.communicate(timeout=120)
            was_killed = proc.returncode == -signal.SIGKILL
            killed += was_killed
            print(f"round {attempt}: kill at {delay:.3f} s: "
                  f"{'killed' if was_killed else f'exit {proc.returncode}'}")
            for path, data in decoys.items():
                with open(path, "rb") as f:
                    check(f.read() == data, f"round {attempt}: {path} was changed")
            jobs = state_journal.read_jobs(state) if os.path.exists(state) else []
            for job in jobs:
                out = job["outputs"][0]["file"]
                if job["state"] != "finished" or out not in outs:
                    continue
                check(os.path.exists(out), f"round {attempt}: finished {out} is gone")
                if out in finished:
                    check(identity(out) == finished[out], f"round {attempt}: {out} done again")
                else:
                    finished[out] = identity(out)
            if not was_killed and proc.returncode in (0, 1) and len(finished) == len(outs):
                check(b"taken.mkv already exists" in err, err.decode(errors="replace"))
                break
            # A kill between a task creating its output and the next look at it leaves a file
            # nothing noted: the user's to clear (the engine's file gate will note it at once).
            noted = {m["file"] for job in jobs for m in job["made"]}
            for out in outs:
                if os.path.exists(out) and out not in finished and out not in noted:
                    os.remove(out)
                    unnoted += 1
            check(attempt < opts.rounds + 20, "the batch does not come to an end")

        for out in outs:
            check(frames(out) == FRAMES * (1 + outs.index(out) % 2), f"{out} is not whole")
        leftovers = [n for n in os.listdir(tmp) if n.startswith("state.json.") and n != "state.json.lock"]
        check(not leftovers, f"left behind: {leftovers}")
        print(f"passed: {attempt} runs, {killed} killed, {unnoted} unnoted outputs cleared")


main()
