import os
import zipfile

import pytest

import _quorvel


@pytest.fixture
def course(tmp_path):
    """Two submission directories; alice has files in both, bob sent a zip."""
    first, second = tmp_path / "data", tmp_path / "data-2"
    first.mkdir()
    second.mkdir()
    (first / "alice_hw1.py").write_text("print(1)\n")
    (first / "alice.c").write_text("int main(){}\n")
    (first / "notes.txt").write_text("not a submission\n")
    (first / "_private.py").write_text("\n")
    (first / "subdir").mkdir()
    (first / "subdir" / "carol.py").write_text("\n")
    (second / "alice_hw2.py").write_text("print(2)\n")
    with zipfile.ZipFile(second / "bob.zip", "w") as archive:
        archive.writestr("main.py", "print('bob')\n")
    return first, second


def test_groups_files_by_student_in_path_order(course):
    first, second = course
    result = _quorvel.discover([str(first), str(second)])
    assert set(result) == {"alice", "bob"}
    assert result["alice"] == [str(first / "alice.c"), str(first / "alice_hw1.py"), str(second / "alice_hw2.py")]
    [bob_file] = result["bob"]
    assert ".quorvel_extracted" in bob_file.split(os.sep)
    assert os.path.basename(bob_file) == "main.py"
    assert all(type(p) is str for files in result.values() for p in files)


def test_repeated_call_gives_equal_result(course):
    paths = [str(p) for p in course]
    assert _quorvel.discover(paths) == _quorvel.discover(paths)


def test_relative_directory_gives_relative_paths(course, monkeypatch):
    first, _ = course
    monkeypatch.chdir(first.parent)
    assert _quorvel.discover(["data"])["alice"] == [os.path.join("data", "alice.c"), os.path.join("data", "alice_hw1.py")]


def test_absolute_path_comes_before_relative_ones(tmp_path, monkeypatch):
    # Each relative root begins with a byte that sorts below "/".
    for directory in ("up", "cwd/here", "cwd/-x", "abs"):
        (tmp_path / directory).mkdir(parents=True)
        (tmp_path / directory / "alice.py").write_text("print(1)\n")
    monkeypatch.chdir(tmp_path / "cwd")
    absolute = str(tmp_path / "abs")
    assert _quorvel.discover(["../up", "./here", "-x", absolute])["alice"] == [
        os.path.join(absolute, "alice.py"), "-x/alice.py", "./here/alice.py", "../up/alice.py"]


def test_regular_file_raises_runtime_error(course):
    first, _ = course
    path = str(first / "alice.c")
    with pytest.raises(RuntimeError, match="^not a directory: " + path + "$"):
        _quorvel.discover([str(first), path])


def test_path_with_nul_byte_is_not_truncated(course):
    # The part before the NUL byte is a real directory; it must not be scanned,
    # and the path fails in its turn, after every root's archives are unpacked.
    first, second = course
    with_nul = str(first) + "\0/elsewhere"
    with pytest.raises(RuntimeError) as raised:
        _quorvel.discover([with_nul, str(second)])
    assert str(raised.value) == "not a directory: " + with_nul
    assert (second / ".quorvel_extracted" / "bob" / "main.py").is_file()
    file_path = str(first / "alice.c")
    with pytest.raises(RuntimeError) as raised:
        _quorvel.discover([file_path, with_nul])
    assert str(raised.value) == "not a directory: " + file_path


def test_undecodable_file_name_is_skipped_and_ids_are_str(tmp_path):
    directory = os.fsencode(str(tmp_path))
    with open(os.path.join(directory, b"dave_\xff.py"), "w") as handle:
        handle.write("\n")
    # A name that is not UTF-8 gives no student.
    assert _quorvel.discover([str(tmp_path)]) == {}


def test_archives_with_the_longest_names_are_unpacked(tmp_path):
    # 251 bytes of stem and ".zip" make the longest name a folder may hold;
    # multi-byte letters fill them, so a cut one would show.
    expected = {}
    for stem_bytes in [238, 239, 245, 251]:
        sid = f"s{stem_bytes}"
        stem = sid + "_" + "é" * ((stem_bytes - 5) // 2) + "x" * ((stem_bytes - 5) % 2)
        assert len(stem.encode()) == stem_bytes
        with zipfile.ZipFile(tmp_path / f"{stem}.zip", "w") as archive:
            archive.writestr("main.py", "print(1)\n")
        expected[sid] = [str(tmp_path / ".quorvel_extracted" / stem / "main.py")]
    assert _quorvel.discover([str(tmp_path)]) == expected


def _store_names(path, names):
    """Gives each placeholder name in the archive the bytes it maps to, as
    older tools store names: without the UTF-8 flag."""
    data = path.read_bytes()
    for placeholder, stored in names.items():
        assert len(placeholder) == len(stored) and data.count(placeholder) == 2
        data = data.replace(placeholder, stored)
    path.write_bytes(data)


def test_names_read_as_utf8_or_code_page_437(tmp_path):
    upper_half = bytes(range(0x80, 0x100))
    with zipfile.ZipFile(tmp_path / "_class.zip", "w") as archive:
        for name in ["j1rgen_shout.py", "j2rgen_shout.py", "zo33_shout.py", "zoë_shout.py", "t" * 64, "u" * 64]:
            archive.writestr(name, "print(1)\n")
    _store_names(tmp_path / "_class.zip", {
        b"j1rgen": "jürgen".encode("cp437"), b"j2rgen": "jörgen".encode("cp437"),
        b"zo33": "zoé".encode(),  # UTF-8 without the flag
        b"t" * 64: upper_half[:64], b"u" * 64: upper_half[64:]})

    unpacked = tmp_path / ".quorvel_extracted" / "_class"
    result = _quorvel.discover([str(tmp_path)])
    assert result == {sid: [str(unpacked / f"{sid}_shout.py")] for sid in ["jürgen", "jörgen", "zoé", "zoë"]}
    # Every byte of the upper half is its own character of the code page.
    assert sorted(os.listdir(unpacked)) == sorted(
        [f"{sid}_shout.py" for sid in result] + [upper_half[:64].decode("cp437"), upper_half[64:].decode("cp437")])
