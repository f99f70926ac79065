"""discover() when unpacking is cut short or shared: an archive's folder is
complete or absent, never half filled."""

import json
import os
import signal
import subprocess
import sys
import time
import zipfile

import pytest

import _quorvel

# Imports first, then waits for a common start time, so that processes
# started one after another unpack at the same moment.
DISCOVER = """
import json, sys, time
import _quorvel
time.sleep(max(0.0, float(sys.argv[2]) - time.time()))
print(json.dumps(_quorvel.discover([sys.argv[1]])))
"""


def write_archive(path, entries, entry_bytes):
    """`entries` files of random bytes before the graded main.py, stored uncompressed."""
    with zipfile.ZipFile(path, "w") as archive:
        for i in range(entries):
            archive.writestr(f"f{i:02}.py", os.urandom(entry_bytes))
        archive.writestr("main.py", "print('graded')\n")


def unpacked_files(root):
    """How many files each folder under the extraction folder holds."""
    extracted = os.path.join(os.fsencode(root), b".quorvel_extracted")
    if not os.path.isdir(extracted):
        return {}
    return {name: len(os.listdir(os.path.join(extracted, name))) for name in os.listdir(extracted)}


def temporary_folders(root):
    """Names in the extraction folder that are not valid UTF-8: the temporary folders."""
    extracted = os.path.join(os.fsencode(root), b".quorvel_extracted")
    if not os.path.isdir(extracted):
        return []
    return [name for name in os.listdir(extracted) if b"\xff" in name]


def kill_while_unpacking(root):
    """Starts discover() on `root` and kills it once alice.zip is partly unpacked."""
    for _ in range(5):
        child = subprocess.Popen([sys.executable, "-c", DISCOVER, str(root), "0"], stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        # Killed once the first files are written.
        while not any(unpacked_files(root).values()) and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        child.send_signal(signal.SIGKILL)
        child.wait()
        if unpacked_files(root).get(b"alice", 0) < 99:
            return
    pytest.fail("the unpacking always ended before the kill")


def test_a_process_killed_while_unpacking_loses_no_student(tmp_path):
    root = tmp_path / "subs"
    root.mkdir()
    # 99 entries of half a megabyte each: unpacking takes long enough to be caught in the middle.
    write_archive(root / "alice.zip", 98, 500_000)
    graded = str(root / ".quorvel_extracted" / "alice" / "main.py")
    kill_while_unpacking(root)

    assert _quorvel.discover([str(root)]) == {"alice": sorted(
        [graded] + [str(root / ".quorvel_extracted" / "alice" / f"f{i:02}.py") for i in range(98)])}
    assert temporary_folders(root) == []


@pytest.mark.parametrize("then", ["archive removed", "folder completed by another process"])
def test_folder_left_by_a_killed_process_goes_whatever_became_of_its_archive(tmp_path, then):
    root = tmp_path / "subs"
    root.mkdir()
    write_archive(root / "alice.zip", 98, 500_000)
    kill_while_unpacking(root)
    assert temporary_folders(root)
    if then == "archive removed":
        (root / "alice.zip").unlink()
        expected = {}
    else:
        (root / ".quorvel_extracted" / "alice").mkdir(exist_ok=True)
        (root / ".quorvel_extracted" / "alice" / "main.py").write_text("print('theirs')\n")
        expected = {"alice": [str(root / ".quorvel_extracted" / "alice" / "main.py")]}
    assert _quorvel.discover([str(root)]) == expected
    assert temporary_folders(root) == []


def test_two_processes_discovering_one_folder_lose_no_student(tmp_path):
    students = [f"s{i}" for i in range(4)]
    for round_number in range(15):
        root = tmp_path / f"round{round_number}"
        root.mkdir()
        for student in students:
            write_archive(root / f"{student}.zip", 98, 20_000)
        start = time.time() + 0.3
        children = [subprocess.Popen([sys.executable, "-c", DISCOVER, str(root), str(start)], stdout=subprocess.PIPE,
                                     text=True) for _ in range(2)]
        for child in children:
            out, _ = child.communicate(timeout=60)
            assert child.returncode == 0
            found = json.loads(out)
            for student in students:
                graded = str(root / ".quorvel_extracted" / student / "main.py")
                assert graded in found.get(student, []), (round_number, student, found.get(student))
                assert len(found[student]) == 99
        assert temporary_folders(root) == []
