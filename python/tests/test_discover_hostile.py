"""discover() over archives built to escape, exhaust or crash the unpacking."""

import os
import struct
import time
import zipfile

import pytest

import _quorvel

ENTRY_LIMIT = 5_000_000


def tree(top):
    """Every path under top, relative to it."""
    found = set()
    for directory, subdirs, files in os.walk(top):
        for name in subdirs + files:
            found.add(os.path.relpath(os.path.join(directory, name), top))
    return found


@pytest.fixture
def hostile(tmp_path):
    """A submission directory two levels below tmp_path holding hostile archives."""
    root = tmp_path / "course" / "root"
    root.mkdir(parents=True)
    outside = tmp_path / f"abs_{os.getpid()}.py"
    with zipfile.ZipFile(root / "slip.zip", "w") as archive:
        for name in ["../../escape.py", "../../../escape.py", "a/../../up.py", "..\\..\\win.py",
                     "..\\..", str(outside), "/etc/abs_notes.py", "C:\\temp\\drive.py",
                     "\\\\server\\share\\share.py", "dir\\back.py", "sub/../kept.py", "./.././dot.py"]:
            archive.writestr(name, "print('x')\n")
    with zipfile.ZipFile(root / "bomb.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("bomb.py", b"\0" * (ENTRY_LIMIT + 1))
        archive.writestr("small.py", "print('ok')\n")
    with zipfile.ZipFile(root / "total.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        for i in range(11):
            archive.writestr(f"part{i:02}.py", b"#" * ENTRY_LIMIT)
    with zipfile.ZipFile(root / "many.zip", "w") as archive:
        for i in range(3000):
            archive.writestr(f"f{i:04}.py", "")
    with zipfile.ZipFile(root / "whole.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("main.py", os.urandom(20_000))
    whole = (root / "whole.zip").read_bytes()
    (root / "whole.zip").unlink()
    (root / "truncated.zip").write_bytes(whole[: len(whole) // 2])
    (root / "fake.zip").write_text("this is not a zip archive\n")
    (root / "empty.zip").write_bytes(b"")
    return tmp_path, root, outside


def test_hostile_archives_stay_inside_and_warn(hostile, capfd):
    top, root, outside = hostile
    before = tree(top)
    result = _quorvel.discover([str(root)])
    out, err = capfd.readouterr()

    extracted = os.path.join("course", "root", ".quorvel_extracted")
    added = tree(top) - before
    assert added and all(path == extracted or path.startswith(extracted + os.sep) for path in added), added
    assert not outside.exists()
    assert os.listdir(top) == ["course"] and os.listdir(top / "course") == ["root"]
    assert sorted(os.listdir(root / ".quorvel_extracted")) == ["bomb", "many", "slip", "total"]
    assert {p.name for p in (root / ".quorvel_extracted" / "slip").iterdir()} == {
        outside.name, "abs_notes.py", "drive.py", "share.py", "back.py", "kept.py"}
    assert len(os.listdir(root / ".quorvel_extracted" / "many")) == 100
    assert len(os.listdir(root / ".quorvel_extracted" / "total")) == 10
    assert os.listdir(root / ".quorvel_extracted" / "bomb") == ["small.py"]

    assert out == ""
    lines = err.splitlines()
    assert f"[WARN] Skipping oversized entry in {root / 'bomb.zip'}: bomb.py ({ENTRY_LIMIT + 1} bytes)" in lines
    assert f"[WARN] Archive {root / 'total.zip'} exceeds total extraction limit (50000000B), stopping" in lines
    assert f"[WARN] Archive {root / 'many.zip'} exceeds file count limit (100), stopping" in lines
    assert f"[WARN] Skipping corrupt archive {root / 'fake.zip'}: Not a zip archive" in lines
    for corrupt in ("truncated.zip", "empty.zip"):
        assert any(line.startswith(f"[WARN] Skipping corrupt archive {root / corrupt}: ") for line in lines), err
    assert len(lines) == 6, err

    assert set(result) == {"bomb", "many", "slip", "total"}
    assert len(result["many"]) == 100
    assert all(path.startswith(str(root / ".quorvel_extracted") + os.sep) for files in result.values() for path in files)

    # Filled archive directories are reused; only the corrupt archives warn again.
    assert _quorvel.discover([str(root)]) == result
    _, again = capfd.readouterr()
    assert sorted(again.splitlines()) == sorted(line for line in lines if "corrupt" in line)


def _central_records(data):
    """Offset of every central-directory record, read through the end record."""
    end = data.rindex(b"PK\5\6")
    count, at = int.from_bytes(data[end + 10:end + 12], "little"), int.from_bytes(data[end + 16:end + 20], "little")
    for _ in range(count):
        yield at
        at += 46 + sum(int.from_bytes(data[at + i:at + i + 2], "little") for i in (28, 30, 32))


def _set_central(path, name, offset, value):
    """Sets a 4-byte field of the central record of entry `name` (16 checksum, 20 compressed size, 24 size)."""
    data = bytearray(path.read_bytes())
    at = next(at for at in _central_records(data)
              if data[at + 46:at + 46 + int.from_bytes(data[at + 28:at + 30], "little")] == name.encode())
    data[at + offset:at + offset + 4] = value.to_bytes(4, "little")
    path.write_bytes(data)


def _repeat_with_wrong_checksum(path, copies):
    """Gives a one-entry archive `copies` central records of that entry, each with a wrong checksum."""
    data = path.read_bytes()
    end = data.rindex(b"PK\5\6")
    start = int.from_bytes(data[end + 16:end + 20], "little")
    record = bytearray(data[start:end])
    record[16] ^= 1
    tail = bytearray(data[end:])
    tail[8:10] = tail[10:12] = copies.to_bytes(2, "little")
    tail[12:16] = (len(record) * copies).to_bytes(4, "little")
    path.write_bytes(data[:start] + bytes(record) * copies + bytes(tail))


def _empty_blocks(path, copies, blocks=700_000, crc=1, names=None):
    """An archive of `copies` central records of one entry whose deflate data
    are `blocks` empty blocks (5 bytes each): reading it inflates nothing.
    Empty content's checksum is 0, so the default makes each read fail its
    checksum, and crc=0 makes each a valid empty file. The records are named
    main.py, or each by `names` (seven bytes long, as the local header's)."""
    stream = b"\0\0\0\xff\xff" * blocks + b"\1\0\0\xff\xff"
    name = b"main.py"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(stream), 0, len(name), 0)
    records = b"".join(
        struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(stream), 0,
                    len(name), 0, 0, 0, 0, 0, 0) + record_name
        for record_name in (names or [name] * copies))
    start = len(local) + len(name) + len(stream)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, copies, copies, len(records), start, 0)
    path.write_bytes(local + name + stream + records + end)


def test_failed_reads_use_up_the_budget_and_damaged_entries_are_skipped(tmp_path, capfd):
    root = tmp_path / "root"
    root.mkdir()
    for copies in (3_000, 65_535):
        archive = root / f"crc{copies}.zip"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
            out.writestr("main.py", b"\0" * ENTRY_LIMIT)
        _repeat_with_wrong_checksum(archive, copies)
    _empty_blocks(root / "blocks.zip", 65_535)
    damaged = root / "damaged.zip"
    with zipfile.ZipFile(damaged, "w", zipfile.ZIP_DEFLATED) as out:
        for name in ("empty.py", "short.py", "good.py"):
            out.writestr(name, "print('x')\n" * 100)
    _set_central(damaged, "empty.py", 20, 0)
    _set_central(damaged, "short.py", 24, 2_000)

    for call in range(2):  # nothing was unpacked from the checksum archives, so each call reads them again
        started = time.monotonic()
        result = _quorvel.discover([str(root)])
        elapsed = time.monotonic() - started
        assert elapsed < 30, elapsed
        _, err = capfd.readouterr()
        assert sorted(err.splitlines()) == [
            f"[WARN] Archive {root / name} exceeds total extraction limit (50000000B), stopping"
            for name in ("blocks.zip", "crc3000.zip", "crc65535.zip")]
        assert result == {"damaged": [str(root / ".quorvel_extracted" / "damaged" / "good.py")]}


def test_name_with_nul_byte_is_refused_when_the_comment_holds_an_end_signature(tmp_path):
    archive = tmp_path / "alice.zip"
    with zipfile.ZipFile(archive, "w") as out:
        out.comment = b"PK\5\6" + bytes(18) + b" not the end record"
        for name in ("evil\1.py", "two words.py", "main.py"):
            out.writestr(name, "print(1)\n")
    archive.write_bytes(archive.read_bytes().replace(b"evil\1", b"evil\0"))
    assert sorted(_quorvel.discover([str(tmp_path)])["alice"]) == [
        str(tmp_path / ".quorvel_extracted" / "alice" / name) for name in ("main.py", "two words.py")]


def test_valid_empty_entries_over_one_long_stream_use_up_the_budget(tmp_path, capfd):
    # 100 valid empty files that all read one 40 MB stream of empty blocks.
    archive = tmp_path / "blocks.zip"
    _empty_blocks(archive, 100, blocks=8_000_000, crc=0, names=[f"f{i:03}.py".encode() for i in range(100)])
    assert archive.stat().st_size > 40_000_000
    started = time.monotonic()
    # Two reads cost 80 MB of the 50 MB budget.
    assert _quorvel.discover([str(tmp_path)]) == {"blocks": [
        str(tmp_path / ".quorvel_extracted" / "blocks" / name) for name in ("f000.py", "f001.py")]}
    elapsed = time.monotonic() - started
    _, err = capfd.readouterr()
    assert err == f"[WARN] Archive {archive} exceeds total extraction limit (50000000B), stopping\n"
    assert elapsed < 1, elapsed


def test_names_from_an_archive_cannot_forge_or_colour_a_warning(tmp_path, capfd):
    name = "x.py\n[WARN] Skipping corrupt archive subs/bob.zip: Not a zip archive\n\x1b[31mred\x1b[0m.py"
    subs = tmp_path / "subs\x1b[2J"
    subs.mkdir()
    with zipfile.ZipFile(subs / "alice\r.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name, b"\0" * (ENTRY_LIMIT + 1))
    _quorvel.discover([str(subs)])
    _, err = capfd.readouterr()
    shown = name.replace("\n", "\\n").replace("\x1b", "\\x1b")
    assert err == (f"[WARN] Skipping oversized entry in {tmp_path}/subs\\x1b[2J/alice\\r.zip: {shown} "
                   f"({ENTRY_LIMIT + 1} bytes)\n")
