"""What a report keeps of a case is bounded, whatever a student printed,
wrote or returned: about 1 MiB of text per case, a long text cut at a
character boundary and ended with a marker that gives its whole length. The
verdict is decided on the whole text first."""

import re
import sys

import _quorvel

from course import graded_apart, make_course, without_times

MIB = 1024 * 1024
CASE_BUDGET = MIB
MARKER = re.compile("\u2026 \\[cut: ([0-9,]+) bytes in all\\]")
# Two-byte characters, so that a cut can fall inside one.
LONG = "\u00e9" * (3 * MIB // 2)


def whole_length(text):
    """The length a cut text's marker gives, None for a whole text."""
    found = MARKER.search(text)
    return int(found.group(1).replace(",", "")) if found and found.end() == len(text) else None


def kept_part(text):
    return text[:MARKER.search(text).start()]


def case_bytes(case):
    texts = [case["actual"], case["expected"]]
    if case["failure"]:
        texts += [case["failure"]["message"], case["failure"]["details"]]
    return sum(len(text.encode()) for text in texts if text is not None)


def chain_spec(name, count, expect=True):
    text = f'[meta]\nname = "{name}"\nfile = "{name}.py"\nlanguage = "python"\n'
    for i in range(count):
        text += f'\n[[cases]]\nname = "c{i}"\nfunction = "f"\nargs = [{i}]\n' + (f"expect = {i}\n" if expect else "")
    return text


def test_verdict_on_the_whole_text_then_a_cut_at_a_character_boundary(tmp_path):
    specs = {
        "echo.toml": '[meta]\nname = "echo"\nfile = "echo.py"\nlanguage = "python"\n'
                     f'\n[[cases]]\nname = "same"\nstdin = "a"\nexpected_stdout = "{LONG}a"\n'
                     f'\n[[cases]]\nname = "last byte"\nstdin = "c"\nexpected_stdout = "{LONG}b"\n',
        "value.toml": '[meta]\nname = "value"\nfile = "value.py"\nlanguage = "python"\nfunction = "f"\n'
                      f'\n[[cases]]\nname = "same"\nargs = ["a"]\nexpect = "{LONG}a"\n'
                      f'\n[[cases]]\nname = "last byte"\nargs = ["c"]\nexpect = "{LONG}b"\n',
    }
    files = {"s_echo.py": f"import sys\nsys.stdout.write({LONG!r} + input())\n",
             "s_value.py": f"def f(end):\n    return {LONG!r} + end\n"}
    subs, tests = make_course(tmp_path, specs, files)
    echo, value = _quorvel.run([subs], tests, timeout=20, python=sys.executable)["s"]["test_results"]

    output, value_text = LONG + "c", '"' + LONG + 'c"'
    for result, whole in [(echo, output), (value, value_text)]:
        same, last = result["cases"]
        assert (same["status"], last["status"]) == ("passed", "failed"), result["spec_name"]
        for case in same, last:
            assert case_bytes(case) <= CASE_BUDGET, (result["spec_name"], case["case_name"])
        assert whole_length(last["actual"]) == len(whole.encode())
        assert whole.startswith(kept_part(last["actual"]))
        assert "\ufffd" not in last["actual"] + last["expected"] + last["failure"]["details"]

    # Both sides of a mismatch are quoted in part, each with its own marker.
    assert [int(n.replace(",", "")) for n in MARKER.findall(echo["cases"][1]["failure"]["details"])] == [
        len((LONG + "b").encode()), len(output.encode())]
    message = value["cases"][1]["failure"]["message"]
    assert message.startswith('expected "\u00e9\u00e9')
    assert [int(n.replace(",", "")) for n in MARKER.findall(message)] == [len(value_text.encode())] * 2


def test_a_garbage_chain_fails_its_own_cases_only(tmp_path):
    count = 10
    limit = (10 + count) * MIB
    garbage = f"import sys\nsys.modules['posix'].write(3, b'x' * {limit - 4096})\ndef f(x):\n    return x\n"
    good = "def f(x):\n    return x\n"
    subs, tests = make_course(tmp_path, {"chain.toml": chain_spec("chain", count)},
                              {"garbage_chain.py": garbage, "good_chain.py": good})
    (tmp_path / "alone").mkdir()
    alone_subs, _ = make_course(tmp_path / "alone", {}, {"good_chain.py": good})
    seen = graded_apart(alone_subs, subs, tests)

    # Every case held the whole output twice before: gigabytes for this chain.
    assert seen["peak_kib"] < 400 * 1024, seen["peak_kib"]
    reports = seen["reports"]
    assert without_times(reports["good"]) == without_times(seen["alone"]["good"])
    for case in reports["garbage"]["test_results"][0]["cases"]:
        assert case["status"] == "error"
        assert case["failure"]["message"].startswith("Failed to parse chain output: ")
        assert whole_length(case["actual"]) > limit - 4096
        assert case["failure"]["details"] == case["actual"]
        assert case_bytes(case) <= CASE_BUDGET


def test_a_long_chain_shares_what_it_keeps_of_one_failure(tmp_path):
    # One unreadable result document: every case reports it, but a chain of
    # 2,500 cases keeps no more of it than a chain of 16.
    garbage = "import sys\nsys.modules['posix'].write(3, b'x' * (2 * 1024 * 1024))\ndef f(x):\n    return x\n"
    specs = {"long.toml": chain_spec("long", 2500), "short.toml": chain_spec("short", 16)}
    subs, tests = make_course(tmp_path, specs, {"s_long.py": garbage, "s_short.py": garbage})
    long_result, short_result = _quorvel.run([subs], tests, timeout=60, python=sys.executable)["s"]["test_results"]

    for result in long_result, short_result:
        cases = result["cases"]
        assert {case["status"] for case in cases} == {"error"}
        # What the harness printed after the garbage counts too.
        assert all(whole_length(case["actual"]) > 2 * MIB for case in cases)
        assert sum(case_bytes(case) for case in cases) <= 9 * MIB, result["spec_name"]


def test_chain_output_grows_with_its_cases(tmp_path):
    # A leftover debug print: 2,500 calls print 12.5 MB in all, more than one
    # case may print alone, far less than the chain's 2,510 MiB.
    chatty = "def f(x):\n    print('debug', x, 'y' * 5000)\n    return x\n"
    # Past the chain's 12 MiB for its two cases.
    loud = "import sys\ndef f(x):\n    sys.stdout.write('z' * (7 * 1024 * 1024))\n    return x\n"
    specs = {"chatty.toml": chain_spec("chatty", 2500), "loud.toml": chain_spec("loud", 2)}
    subs, tests = make_course(tmp_path, specs, {"s_chatty.py": chatty, "s_loud.py": loud})
    chatty_result, loud_result = _quorvel.run([subs], tests, timeout=60, python=sys.executable)["s"]["test_results"]

    assert [case["status"] for case in chatty_result["cases"]] == ["passed"] * 2500
    assert {(case["status"], case["failure"]["message"]) for case in loud_result["cases"]} == {
        ("error", "Output limit exceeded: more than 12 MiB on standard output")}
