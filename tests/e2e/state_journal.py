"""Reading kinorama-cli's state file (a header line, then job records and state changes)."""
import json


def read_jobs(path):
    """The jobs with their latest state; a last line cut short is left out."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    header = json.loads(lines[0])
    assert header["format"] == "kinorama-queue", header
    jobs = []
    for line in lines[1:-1]:
        record = json.loads(line)
        if "job" in record:
            jobs.append(record["job"])
        else:
            jobs[record["set"]].update({k: record[k] for k in ("state", "message", "made")})
    return jobs


def states(path):
    return [job["state"] for job in read_jobs(path)]
