"""The application as a user runs it: a file from the command line, a format in the options
dialog, a conversion in thread mode, the result read back with ffprobe."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from atspi_driver import (App, by, cell, checked, extents, find, key, press, press_opening_modal,
                          rows, sensitive, set_text, showing, wait_for)


def probe_codecs(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,codec_type",
                          "-of", "json", path], capture_output=True, text=True, check=True).stdout
    return {s["codec_type"]: s["codec_name"] for s in json.loads(out)["streams"]}


def session_env(folder):
    """Settings and the job journal of the test's own, not the user's."""
    return {"XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_CONFIG_HOME": os.path.join(folder, "config")}


def convert_in_thread_mode(binary, clip, folder):
    app = App(binary, [clip], session_env(folder))
    try:
        dialog = app.dialog("Output Options")
        press(find(dialog, by("radio button", "AVI")))
        press(find(dialog, by("push button", "OK")))
        table = app.find("tree", "Job list")
        wait_for(lambda: rows(table) == 1, "the job's row")
        assert cell(table, 0, 0) == "h264_aac.mp4", cell(table, 0, 0)
        assert cell(table, 0, 1) == "0:00:02", cell(table, 0, 1)
        assert re.fullmatch(r"\d+\.\d kB", cell(table, 0, 2)), cell(table, 0, 2)
        assert cell(table, 0, 3) == "h264_aac_(new).avi", cell(table, 0, 3)

        assert checked(app.find("check box", "Thread Mode")), "Thread Mode is on by default"
        start = app.find("push button", "Start")
        press(start)
        wait_for(lambda: cell(table, 0, 4) == "100%", "the job at 100%", timeout=120)
        add = app.find("push button", "Add")
        wait_for(lambda: sensitive(add), "the run's end: Add works again")
        assert not sensitive(start), "nothing is left to convert"
        assert re.fullmatch(r"\d+:\d\d:\d\d", cell(table, 0, 6)), cell(table, 0, 6)

        output = os.path.join(folder, "h264_aac_(new).avi")
        codecs = probe_codecs(output)
        assert codecs == {"video": "mpeg4", "audio": "mp3"}, codecs

        # The job menu (the list's pop-up menu in the menu bar): Play Output is offered now.
        jobs = app.find("menu item", "Jobs")
        press(jobs)  # ShowMenu
        play = wait_for(lambda: find(jobs, by("menu item", "Play Output")), "Play Output")
        wait_for(lambda: sensitive(play), "Play Output to be available")
        key("Escape")
    finally:
        app.close()


def cancel_adds_nothing(binary, clip, folder):
    app = App(binary, [clip], session_env(folder))
    try:
        dialog = app.dialog("Output Options")
        press(find(dialog, by("push button", "Cancel")))
        wait_for(lambda: not showing(dialog), "the dialog to close")
        table = app.find("tree", "Job list")
        assert rows(table) == 0
        assert sensitive(app.find("push button", "Add"))
        assert not sensitive(app.find("push button", "Start"))
    finally:
        app.close()


def caption_editor_opens(binary, folder):
    app = App(binary, [], session_env(folder))
    try:
        press(app.find("push button", "Video Hook Caption"))
        editor = app.dialog("Text Caption Dialog")
        assert find(editor, by("table", "Captions")) is not None
        press(find(editor, by("push button", "OK")))
        wait_for(lambda: not showing(editor), "the editor to close")
        assert sensitive(app.find("push button", "Video Hook Caption"))
    finally:
        app.close()


def psnr_per_second(output, source):
    """Mean PSNR (dB) of the output against its source, per whole second of the clip."""
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-i", output, "-i", source,
                          "-lavfi", "[0:v][1:v]psnr=stats_file=-", "-f", "null", "-"],
                         capture_output=True, text=True).stdout
    seconds = {}
    for line in out.splitlines():
        fields = dict(f.split(":", 1) for f in line.split() if ":" in f)
        if "n" in fields and "psnr_avg" in fields:
            second = (int(fields["n"]) - 1) // 25
            value = float(fields["psnr_avg"]) if fields["psnr_avg"] != "inf" else 99.0
            seconds.setdefault(second, []).append(value)
    return {s: sum(v) / len(v) for s, v in seconds.items()}


def captions_drawn_through_the_windows(binary, clip, folder):
    """Open the caption editor, import a SubRip file, convert: the caption is on the frames of
    its second and nowhere else."""
    srt = os.path.join(folder, "subs.srt")
    with open(srt, "w") as f:
        f.write("1\n00:00:01,000 --> 00:00:02,000\nHELLO WORLD, A CAPTION\n\n")
    app = App(binary, [clip], session_env(folder))
    try:
        dialog = app.dialog("Output Options")
        press(find(dialog, by("push button", "OK")))
        table = app.find("tree", "Job list")
        wait_for(lambda: rows(table) == 1, "the job's row")
        press_opening_modal(app.find("push button", "Video Hook Caption"))
        editor = app.dialog("Text Caption Dialog")
        file_menu = find(editor, lambda n: n.getRoleName() == "menu item"
                         and n.name.replace("&", "") == "File")
        press(file_menu)
        press_opening_modal(wait_for(lambda: find(file_menu, lambda n: n.getRoleName() ==
                                                  "menu item" and "Open Data" in n.name),
                                     "Open Data..."))
        chooser = app.dialog("Open")
        set_text(find(chooser, by("text", "File name:")), srt)
        press(find(chooser, by("push button", "Open")))
        grid = find(editor, by("table", "Captions"))
        wait_for(lambda: grid.queryTable().nRows == 1, "the imported caption")
        press(find(editor, by("push button", "OK")))
        wait_for(lambda: not showing(editor), "the editor to close")
        press(app.find("push button", "Start"))
        wait_for(lambda: cell(table, 0, 4) == "100%", "the job at 100%", timeout=120)
        output = os.path.join(folder, cell(table, 0, 3))
    finally:
        app.close()
    # The clip lasts two seconds; the caption covers the second one.
    quality = psnr_per_second(output, clip)
    print("PSNR per second:", quality)
    assert quality[1] < quality[0] - 6, quality


def make_long_clip(path, seconds):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size=640x360:rate=25:duration={seconds}", "-c:v", "mpeg4", path],
                   check=True)


def duration_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", path], capture_output=True, text=True).stdout.strip()
    return float(out) if out else 0.0


def killed_mid_batch_and_restored(binary, folder):
    """kill -9 in the middle of a batch; started again, the unfinished jobs are offered, each ends
    finished once, and no output is left half-written."""
    clips = [os.path.join(folder, f"long{i}.avi") for i in (1, 2)]
    for clip in clips:
        make_long_clip(clip, 30)
    app = App(binary, clips, session_env(folder))
    try:
        table = app.find("tree", "Job list")
        for added in range(1, len(clips) + 1):  # one options dialog per file
            dialog = app.dialog("Output Options")
            wait_for(lambda: showing(dialog), "the options dialog")
            press(find(dialog, by("push button", "OK")))
            wait_for(lambda: rows(table) == added, f"row {added}")
        for row in range(2):
            assert cell(table, row, 1) == "0:00:30", cell(table, row, 1)
            assert re.fullmatch(r"\d+\.\d MB", cell(table, row, 2)), cell(table, row, 2)
        press(app.find("push button", "Start"))
        wait_for(lambda: (cell(table, 0, 4) or "").endswith("%") and cell(table, 0, 4) != "0%",
                 "the first job under way", timeout=60)
        app.process.kill()  # as a crash or a power cut would end it
        app.process.wait()
    finally:
        app.close()

    app = App(binary, [], session_env(folder))
    try:
        question = wait_for(lambda: find(app.root, lambda n: n.getRoleName() in ("alert", "dialog")
                                         and n.name == "Kinorama"), "the restore question")
        assert find(question, lambda n: "2 job(s)" in (n.name or "")), "the restore question's text"
        press(find(question, by("push button", "Yes")))
        table = app.find("tree", "Job list")
        wait_for(lambda: rows(table) == 2, "the restored rows")
        start = app.find("push button", "Start")
        press(start)
        wait_for(lambda: all(cell(table, row, 4) == "100%" for row in range(2)),
                 "both jobs at 100%", timeout=240)
        wait_for(lambda: sensitive(app.find("push button", "Add")) and not sensitive(start),
                 "the run's end")
        assert rows(table) == 2
        for row in range(2):
            assert cell(table, row, 4) == "100%", cell(table, row, 4)
            assert cell(table, row, 9) == "OK", cell(table, row, 9)
    finally:
        app.close()
    for clip in clips:
        output = clip[:-4] + "_(new).mp4"
        assert abs(duration_of(output) - 30) < 0.5, (output, duration_of(output))
        assert not os.path.exists(clip[:-4] + "_(new_1).mp4"), "a job ran twice"


def make_noisy_clip(path, seconds):
    """Noise at 320x240 with a tone: a picture no low rate holds well, so the fit has work."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "color=gray:size=320x240:rate=25,noise=alls=60:allf=t+u",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                    "-t", str(seconds), "-c:v", "ffv1", "-c:a", "flac", path], check=True)


def megabytes(text, pattern):
    """The numbers of MB a pattern's groups take out of a text."""
    match = re.fullmatch(pattern, text or "")
    assert match, f"{pattern!r} does not match {text!r}"
    return [float(group) for group in match.groups()]


def fitted_to_a_target_size(binary, folder):
    """A target size chosen in the options dialog: the output fits under it, the row says its
    size against it, and the statistics of the passes are not left anywhere."""
    work = os.path.join(folder, "fit")
    scratch, cwd = os.path.join(work, "tmp"), os.path.join(work, "cwd")
    for path in (work, scratch, cwd):
        os.makedirs(path)
    runtime = os.path.join(folder, "runtime")  # else Qt makes one in the temporary folder
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    clip = os.path.join(work, "noise.mkv")
    make_noisy_clip(clip, 8)
    env = dict(session_env(folder), TMPDIR=scratch, XDG_RUNTIME_DIR=runtime)
    app = App(binary, [clip], env, cwd=cwd)
    try:
        dialog = app.dialog("Output Options")
        # The line's name is fixed; screen readers read what it says as its description.
        line = wait_for(lambda: find(dialog, by("label", "Expected Size")), "the size line")
        # The source's rate is not known (lossless, in Matroska): a plain rate as a user types it.
        set_text(find(dialog, by("text", "Video Bit Rate")), "400")
        wait_for(lambda: line.description == "Expected size: 0.5 MB", "the plain size")
        press(find(dialog, by("radio button", "Target Size (MB)")))
        target_edit = find(dialog, by("text", "Target Size"))
        wait_for(lambda: sensitive(target_edit), "the target's edit")
        set_text(target_edit, "0.001")
        refusal = wait_for(lambda: "needs at least" in line.description and line.description,
                           "the smallest target")
        [floor] = megabytes(refusal, r"A 8 s 320x240 clip needs at least (\d+\.\d) MB at this "
                                     r"frame size; choose a smaller frame size or a larger target")
        assert floor < 0.2, refusal
        set_text(target_edit, "0.2")
        wait_for(lambda: line.description.startswith("Expected size: at most 0.2 MB"), "the budget")
        press(find(dialog, by("push button", "OK")))
        table = app.find("tree", "Job list")
        wait_for(lambda: rows(table) == 1, "the job's row")
        output = os.path.join(work, cell(table, 0, 3))
        start = app.find("push button", "Start")
        press(start)
        add = app.find("push button", "Add")
        # A second pass and a corrected try are runs of their own; the buttons show a run
        # until the last one ends.
        wait_for(lambda: (cell(table, 0, 4) or "").endswith(("100%", "Failed")) and sensitive(add)
                 and "converting again" not in cell(table, 0, 9), "the fitted job's end",
                 timeout=120)
        progress, result = cell(table, 0, 4), cell(table, 0, 9)
        # Gone with the job, not only when the application ends.
        assert not os.listdir(scratch), f"left in the temporary folder: {os.listdir(scratch)}"
    finally:
        app.close()
    print("fitted:", progress, "|", result, "|", os.path.getsize(output), "bytes")
    size, target = megabytes(result, r"(\d+\.\d) MB of (\d+\.\d) MB")
    assert target == 0.2, result
    assert progress == "Pass 2 of 2: 100%", progress  # the format's encoder takes two passes
    assert os.path.getsize(output) <= target * 1_000_000, (os.path.getsize(output), result)
    assert abs(os.path.getsize(output) / 1e6 - size) <= 0.051, (os.path.getsize(output), result)
    assert abs(duration_of(output) - 8) < 0.2, duration_of(output)  # fitted, not cut short
    left = sorted(set(os.listdir(work)) - {"noise.mkv", os.path.basename(output), "tmp", "cwd"})
    assert not left, f"left beside the output: {left}"
    assert not os.listdir(cwd), f"left in the working folder: {os.listdir(cwd)}"

def logical_screen():
    """The screen the session was started with, in logical pixels (QT_SCALE_FACTOR applied)."""
    width, height = (int(v) for v in os.environ.get("KINORAMA_SCREEN", "1280x900x24").split("x")[:2])
    scale = float(os.environ.get("QT_SCALE_FACTOR", "1"))
    return width / scale, height / scale


def on_screen(node, screen, what):
    x, y, width, height = extents(node)
    assert x >= 0 and y >= 0 and x + width <= screen[0] and y + height <= screen[1], \
        f"{what} at {x},{y} {width}x{height} is off the {screen[0]:.0f}x{screen[1]:.0f} screen"


def windows_fit_the_screen(binary, clip, folder):
    """The options dialog's OK and Cancel and the main window's Exit lie on the screen, and the
    presets' buttons are in sight without scrolling (above the rows outside the scroll area)."""
    screen = logical_screen()
    app = App(binary, [clip], session_env(folder))
    try:
        dialog = app.dialog("Output Options")
        wait_for(lambda: showing(dialog), "the options dialog")
        assert dialog.name == "Output Options \u2014 h264_aac.mp4", dialog.name
        for name in ("OK", "Cancel"):
            button = find(dialog, by("push button", name))
            wait_for(lambda: extents(button)[2] > 0, f"{name} laid out")
            on_screen(button, screen, name)
        below_scrolling = extents(find(dialog, by("check box", "Overwrite Existing File")))[1]
        for name in ("Apply", "Save as Preset\u2026", "Rename\u2026", "Delete"):
            x, y, width, height = extents(find(dialog, by("push button", name)))
            assert y + height <= below_scrolling, f"{name} at {x},{y} {width}x{height} needs scrolling"
        press(find(dialog, by("push button", "Cancel")))
        wait_for(lambda: not showing(dialog), "the dialog to close")
        exit_button = app.find("push button", "Exit")
        on_screen(exit_button, screen, "Exit")
    finally:
        app.close()


def a_failed_job_runs_again(binary, clip, folder):
    """The output folder goes away before the run: the job fails, the window stays open for
    more, and once the folder is back Start converts the failed job again."""
    out = os.path.join(folder, "out")
    os.makedirs(out, exist_ok=True)
    app = App(binary, [clip], session_env(folder))
    try:
        dialog = app.dialog("Output Options")
        set_text(find(dialog, by("text", "Output Folder")), out)
        press(find(dialog, by("push button", "OK")))
        table = app.find("tree", "Job list")
        wait_for(lambda: rows(table) == 1, "the job's row")
        os.rmdir(out)
        start = app.find("push button", "Start")
        press(start)
        wait_for(lambda: cell(table, 0, 4) == "Failed", "the job to fail", timeout=120)
        add = app.find("push button", "Add")
        wait_for(lambda: sensitive(add) and sensitive(start), "Add and Start after the failure")
        os.makedirs(out)
        press(start)
        wait_for(lambda: cell(table, 0, 4) == "100%", "the job again, at 100%", timeout=120)
        assert os.path.exists(os.path.join(out, "h264_aac_(new).mp4"))
    finally:
        app.close()


def main():
    binary, media = sys.argv[1], sys.argv[2]
    fit_only = len(sys.argv) > 3 and sys.argv[3] == "--fit-only"
    folder = tempfile.mkdtemp(prefix="kinorama-gui-")
    try:
        clip = os.path.join(folder, "h264_aac.mp4")
        shutil.copy(os.path.join(media, "h264_aac.mp4"), clip)
        windows_fit_the_screen(binary, clip, folder)
        fitted_to_a_target_size(binary, folder)
        if fit_only:
            print("2 passed, 0 failed")
            return
        caption_editor_opens(binary, folder)
        cancel_adds_nothing(binary, clip, folder)
        convert_in_thread_mode(binary, clip, folder)
        a_failed_job_runs_again(binary, clip, folder)
        captions_drawn_through_the_windows(binary, clip, folder)
        killed_mid_batch_and_restored(binary, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("8 passed, 0 failed")


if __name__ == "__main__":
    main()
