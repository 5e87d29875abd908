"""The application as a user runs it: a file from the command line, a format in the options
dialog, a conversion in thread mode, the result read back with ffprobe."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from atspi_driver import App, by, cell, checked, find, key, press, rows, sensitive, showing, wait_for


def probe_codecs(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,codec_type",
                          "-of", "json", path], capture_output=True, text=True, check=True).stdout
    return {s["codec_type"]: s["codec_name"] for s in json.loads(out)["streams"]}


def convert_in_thread_mode(binary, clip, folder):
    app = App(binary, [clip])
    try:
        dialog = app.dialog("Output Options")
        press(find(dialog, by("radio button", "AVI")))
        press(find(dialog, by("push button", "OK")))
        table = app.find("tree", "Job list")
        wait_for(lambda: rows(table) == 1, "the job's row")
        assert cell(table, 0, 0) == "h264_aac.mp4", cell(table, 0, 0)
        assert cell(table, 0, 1) == "2", cell(table, 0, 1)
        assert cell(table, 0, 2) == str(os.path.getsize(clip)), cell(table, 0, 2)
        assert cell(table, 0, 3) == "h264_aac_(new).avi", cell(table, 0, 3)

        thread_mode = app.find("check box", "Thread Mode")
        press(thread_mode)
        wait_for(lambda: checked(thread_mode), "Thread Mode checked")
        start = app.find("push button", "Start")
        press(start)
        wait_for(lambda: cell(table, 0, 4) == "100%", "the job at 100%", timeout=120)
        wait_for(lambda: sensitive(app.find("push button", "Clear")), "the run's end")
        assert not sensitive(start) and not sensitive(app.find("push button", "Add"))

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


def cancel_adds_nothing(binary, clip):
    app = App(binary, [clip])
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
    # The editor keeps its bounds in the configuration folder: a private one for the test.
    app = App(binary, env={"XDG_CONFIG_HOME": os.path.join(folder, "config")})
    try:
        press(app.find("push button", "Video Hook Caption"))
        editor = app.dialog("Text Caption Dialog")
        assert find(editor, by("table", "Captions")) is not None
        press(find(editor, by("push button", "OK")))
        wait_for(lambda: not showing(editor), "the editor to close")
        assert sensitive(app.find("push button", "Video Hook Caption"))
    finally:
        app.close()


def main():
    binary, media = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="kinorama-gui-")
    try:
        clip = os.path.join(folder, "h264_aac.mp4")
        shutil.copy(os.path.join(media, "h264_aac.mp4"), clip)
        caption_editor_opens(binary, folder)
        cancel_adds_nothing(binary, clip)
        convert_in_thread_mode(binary, clip, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
