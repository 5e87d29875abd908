#!/usr/bin/env python3
"""kinorama-cli --format: the options dialog's jobs built from the command line.

    cli_format_test.py CASE CLI MEDIA_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

CASE, CLI, MEDIA = sys.argv[1], sys.argv[2], sys.argv[3]


def run(*args, cwd=None):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120, cwd=cwd)


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def probe_streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                          "stream=codec_type,codec_name,bit_rate", "-of", "json", path],
                         capture_output=True, text=True).stdout
    return json.loads(out or "{}").get("streams", [])


def copy_media(tmp, *names):
    for name in names:
        shutil.copy(os.path.join(MEDIA, name), tmp)


def case_dry_run_json(tmp):
    copy_media(tmp, "h264_aac.mp4", "audio.wav")
    open(os.path.join(tmp, "h264_aac_(new).mp4"), "wb").close()  # a name already taken
    video_kbps = int(next(s for s in probe_streams(os.path.join(tmp, "h264_aac.mp4"))
                          if s["codec_type"] == "video")["bit_rate"]) // 1000
    result = run("--format", "mP4", "--dry-run", "--json",
                 "-i", "h264_aac.mp4", "-i", "audio.wav", "-i", "./h264_aac.mp4", cwd=tmp)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    jobs = [json.loads(line) for line in result.stdout.splitlines()]
    clip, sound = os.path.join(tmp, "h264_aac.mp4"), os.path.join(tmp, "audio.wav")
    expected = [
        (clip, os.path.join(tmp, "h264_aac_(new_1).mp4"), f" -b:a 64k -b:v {video_kbps}k -sn"),
        (sound, os.path.join(tmp, "audio_(new).mp4"), " -b:a 64k -b:v 0k -sn"),
        (clip, os.path.join(tmp, "h264_aac_(new_2).mp4"), f" -b:a 64k -b:v {video_kbps}k -sn"),
    ]
    check(len(jobs) == 3, result.stdout)
    for number, (job, (source, target, options)) in enumerate(zip(jobs, expected), 1):
        check(list(job) == ["job", "inputs", "outputs", "estimate"], f"keys {list(job)}")
        check(job["estimate"].endswith(" MB"), f"estimate {job}")
        check(job["job"] == number, f"job number {job}")
        check(job["inputs"] == [{"file": source, "options": ""}], f"inputs {job}")
        check(job["outputs"] == [{"file": target, "options": options}], f"outputs {job}")
    check(sorted(os.listdir(tmp)) == ["audio.wav", "h264_aac.mp4", "h264_aac_(new).mp4"],
          "a dry run writes nothing")

    result = run("--format", "mp3", "--dry-run", "--json", "-i", sound)
    job = json.loads(result.stdout)
    check(job["inputs"][0]["options"] == " -vn", f"audio formats leave video out: {job}")
    result = run("--format", "vcd", "--norm", "NTSC", "--dry-run", "--json", "-i", sound)
    job = json.loads(result.stdout)
    check(job["outputs"][0] == {"file": os.path.join(tmp, "audio_(new)_ntsc_vcd.mpg"),
                                "options": " -b:a 64k -b:v 0k -target ntsc-vcd -sn"}, f"{job}")

    for args in (["--format", "mpeg", "-i", clip], ["--format", "mp4"],
                 ["--format", "mp4", "-i", clip, "-o", "x.mp4"], ["--dry-run", "-i", clip]):
        result = run(*args)
        check(result.returncode == 2, f"{args}: exit {result.returncode}")
    result = run("--format", "mp4", "--dry-run", "-i", os.path.join(tmp, "nothere.avi"))
    check(result.returncode == 1 and "nothere.avi" in result.stderr, result.stderr)


def case_convert(tmp):
    copy_media(tmp, "h264_aac.mp4")
    result = run("--quiet", "--format", "WEBM", "-i", "h264_aac.mp4", cwd=tmp)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    codecs = sorted(s["codec_name"] for s in probe_streams(os.path.join(tmp, "h264_aac_(new).webm")))
    check(codecs == ["vorbis", "vp8"], f"codecs {codecs}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        globals()["case_" + CASE](tmp)


if __name__ == "__main__":
    main()
