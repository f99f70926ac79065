"""Setup scripts that leave helpers for the cases, at the scale of a course:
however many helpers there are and whatever they write, none is killed or
refused a write by a bound of the engine, no student loses a case to the
grader's descriptor or process limits, and a step's value is what its script
printed by its end."""

import json
import os
import pathlib
import pwd
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap

import pytest

import _quorvel
from course import make_course, processes, started_grader
from helper_course import ENDINGS, FORKED_LATE_WRITER, SILENT_HELPER, SPEC, STUDENT, WRITING_HELPER, late_writer

# Grades the course once per run asked for and prints how many cases passed
# in each run, with the messages of those that did not. With a descriptor
# limit when one is given.
GRADER = textwrap.dedent(
    """
    import collections, json, resource, sys
    import _quorvel

    subs, tests, runs, open_files = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if open_files:
        resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    passed, failures = [], collections.Counter()
    for _ in range(runs):
        reports = _quorvel.run([subs], tests, timeout=60, python=sys.executable)
        cases = [case for report in reports.values() for result in report["test_results"] for case in result["cases"]]
        passed.append(sum(case["status"] == "passed" for case in cases))
        failures.update(f'{case["failure"]["message"]} {case["actual"]}' for case in cases
                        if case["status"] != "passed")
    print(json.dumps({"passed": passed, "failures": failures.most_common(3)}))
    """
)


def grade(tmp_path, script, function, expect, students, runs=1, open_files=0):
    """{"passed": [per run], "failures": [...]}: `students` students graded by
    GRADER, each behind `script` (text of the setup script)."""
    script_path = tmp_path / "setup_helper.py"
    script_path.write_text(script)
    spec = SPEC.format(function=function, script=script_path, expect=expect)
    subs, tests = make_course(tmp_path, {"helped.toml": spec}, {f"s{i}_probe.py": STUDENT for i in range(students)})
    with started_grader(tmp_path, GRADER, subs, tests, str(runs), str(open_files)) as child:
        out, err = child.communicate(timeout=300)
    assert child.returncode == 0, err
    return json.loads(out)


def test_helpers_writing_to_both_streams_all_live_through_their_cases(tmp_path):
    outcome = grade(tmp_path, WRITING_HELPER, "alive", "true", students=150)
    assert outcome["passed"] == [150], outcome["failures"]


def test_silent_helpers_cost_the_grader_no_descriptor(tmp_path):
    outcome = grade(tmp_path, SILENT_HELPER, "same", "1", students=200, open_files=256)
    assert outcome["passed"] == [200], outcome["failures"]


def test_what_a_helper_writes_after_its_script_ended_is_no_part_of_the_value(tmp_path):
    # Well past the moment between the script's end and the run's seeing it.
    outcome = grade(tmp_path, late_writer(20, 50), "same", "1", students=20, runs=10)
    assert outcome["passed"] == [20] * 10, outcome["failures"]


@pytest.mark.parametrize("ending", list(ENDINGS))
def test_what_a_helper_writes_as_soon_as_its_script_ended_is_no_part_of_the_value(tmp_path, ending):
    # Within the moment between the script's end and the run's seeing it:
    # only the script's own report of its end can tell the value's end.
    outcome = grade(tmp_path, FORKED_LATE_WRITER.format(ending=ENDINGS[ending]), "same", "1", students=20, runs=10)
    assert outcome["passed"] == [20] * 10, outcome["failures"]


# Grades as whatever user runs it, under whatever process limit it was given;
# prints how many cases passed and the messages of those that did not.
LIMITED_GRADER = textwrap.dedent(
    """
    import collections, json, sys
    import _quorvel

    subs, tests = sys.argv[1:]
    reports = _quorvel.run([subs], tests, timeout=60, python=sys.executable)
    print(json.dumps(collections.Counter(
        case["status"] if case["status"] == "passed" else case["failure"]["message"]
        for report in reports.values() for result in report["test_results"] for case in result["cases"])))
    """
)


def free_uid():
    """A uid that names no user and runs no process, or None."""
    busy = set()
    for pid in processes():
        try:
            busy.add(os.stat(f"/proc/{pid}").st_uid)
        except OSError:
            pass
    for uid in range(61000, 65000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            if uid not in busy:
                return uid
    return None


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


def interpreter_for(uid, module_dir):
    """An interpreter of this version that `uid` can run and that imports the
    module from `module_dir`, or None."""
    version = f"{sys.version_info.major}.{sys.version_info.minor}"
    for candidate in (sys.executable, f"/usr/bin/python{version}"):
        check = subprocess.run(as_user(uid) + ["/bin/sh", "-c", 'exec "$0" -c "import _quorvel"', candidate],
                               env=dict(os.environ, PYTHONPATH=module_dir), capture_output=True)
        if check.returncode == 0:
            return candidate
    return None


def kill_user_processes(uid):
    for pid in processes():
        try:
            if os.stat(f"/proc/{pid}").st_uid == uid:
                os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def test_helpers_left_in_their_groups_leave_room_under_the_process_limit():
    """As a user of its own under `ulimit -u 120`, 80 students whose setup
    scripts each leave a helper in the script's group: the grader keeps no
    ended script, so every student's processes still start."""
    if os.geteuid() != 0:
        pytest.skip("the process limit is tried as a user of its own, which only root can switch to")
    uid = free_uid()
    if uid is None or shutil.which("setpriv") is None:
        pytest.skip("no free uid or no setpriv to grade as a user of its own")

    root = tempfile.mkdtemp(prefix="quorvel-process-limit-")
    try:
        module_dir = os.path.join(root, "module")
        os.mkdir(module_dir)
        shutil.copy(_quorvel.__file__, module_dir)
        subprocess.run(["chown", "-R", f"{uid}:{uid}", root], check=True)
        python = interpreter_for(uid, module_dir)
        if python is None:
            pytest.skip(f"no Python {sys.version_info.major}.{sys.version_info.minor} that uid {uid} can run")
        bin_dir = os.path.join(root, "bin")
        os.mkdir(bin_dir)
        os.symlink(python, os.path.join(bin_dir, "python3"))
        script = os.path.join(root, "setup_helper.py")
        with open(script, "w") as file:
            file.write(SILENT_HELPER)
        spec = SPEC.format(function="same", script=script, expect="1")
        subs, tests = make_course(pathlib.Path(root), {"helped.toml": spec},
                                  {f"s{i}_probe.py": STUDENT for i in range(80)})
        subprocess.run(["chown", "-R", f"{uid}:{uid}", root], check=True)

        def limit_processes():
            resource.setrlimit(resource.RLIMIT_NPROC, (120, 120))

        done = subprocess.run(as_user(uid) + [python, "-c", LIMITED_GRADER, subs, tests], capture_output=True,
                              text=True, timeout=300, cwd=root, preexec_fn=limit_processes, start_new_session=True,
                              env=dict(os.environ, PYTHONPATH=module_dir, PATH=f"{bin_dir}:{os.environ['PATH']}"))
    finally:
        kill_user_processes(uid)
        shutil.rmtree(root, ignore_errors=True)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {"passed": 80}, done.stderr[-2000:]

