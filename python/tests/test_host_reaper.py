"""A grading script that takes its children's exit statuses itself, by a
SIGCHLD handler or a thread that reaps any child or by ignoring SIGCHLD,
loses no case and turns no failure into a pass."""

import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from course import ADDER_SPEC, make_course, started_grader

# Runs in a fresh interpreter: the common SIGCHLD handler that reaps any
# finished child, then one grading run. The handler runs on the calling
# thread whenever the run looks for signals, while students' children end.
REAPING_HOST = textwrap.dedent(
    """
    import collections, json, os, signal, sys
    import _quorvel

    reaped = []

    def reap_children(signum, frame):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            reaped.append(pid)

    signal.signal(signal.SIGCHLD, reap_children)
    subs, tests = sys.argv[1:]
    reports = _quorvel.run([subs], tests, timeout=30, python=sys.executable)
    statuses = collections.Counter(case["status"] for report in reports.values()
                                   for result in report["test_results"] for case in result["cases"])
    messages = collections.Counter(case["failure"]["message"] for report in reports.values()
                                   for result in report["test_results"] for case in result["cases"]
                                   if case["status"] != "passed")
    print(json.dumps({"students": len(reports), "statuses": statuses, "messages": messages.most_common(3),
                      "reaped": len(reaped)}))
    """
)

STUDENTS = 24
ATTEMPTS = 4

# A specification whose cases all take the value of a setup script.
SETUP_FED_SPEC = """
[meta]
name = "fed{index}"
file = "adder.py"
language = "python"
function = "add"

[[setup]]
id = "one"
file = "{script}"
"""


def function_cases(tmp_path):
    """One specification of 100 cases: every case is a child of the run."""
    cases = "".join(f"\n[[cases]]\nname = \"c{i}\"\nargs = [{i}, 1]\nexpect = {i + 1}\n" for i in range(100))
    return {"adder.toml": ADDER_SPEC + cases}


def setup_fed_cases(tmp_path):
    """Six specifications of 10 cases, each behind a setup script: a step
    whose status is taken would skip all of its specification's cases."""
    script = tmp_path / "setup_one.py"
    script.write_text("print(1)\n")
    cases = "".join(f"\n[[cases]]\nname = \"c{i}\"\nargs = [{i}, \"$one\"]\nexpect = {i + 1}\n" for i in range(10))
    return {f"fed{index}.toml": SETUP_FED_SPEC.format(index=index, script=script) + cases for index in range(6)}


@pytest.mark.parametrize("specs, cases, runs", [(function_cases, 100, 1), (setup_fed_cases, 60, 3)],
                         ids=["function cases", "setup-fed cases"])
def test_host_that_reaps_every_child_loses_no_case(tmp_path, specs, cases, runs):
    files = {f"s{i}_adder.py": "def add(a, b):\n    return a + b\n" for i in range(STUDENTS)}
    subs, tests = make_course(tmp_path, specs(tmp_path), files)

    # The handler takes a child only when it runs in the moment between the
    # child's end and the engine's own reap: run again until it has, and at
    # least `runs` times.
    reaped = 0
    for attempt in range(max(ATTEMPTS, runs)):
        done = subprocess.run([sys.executable, "-c", REAPING_HOST, subs, tests], capture_output=True, text=True,
                              timeout=300, env=dict(os.environ, PYTHONPATH=os.path.dirname(__file__)))
        assert done.returncode == 0, done.stderr
        outcome = json.loads(done.stdout)

        assert outcome["students"] == STUDENTS
        assert outcome["statuses"] == {"passed": STUDENTS * cases}, (attempt, outcome["messages"])
        reaped += outcome["reaped"]
        if reaped > 0 and attempt + 1 >= runs:
            return
    pytest.skip(f"the host's handler found no child of the engine to reap in {ATTEMPTS} runs")


# Grades the same course with SIGCHLD at its default and ignored, in which
# case the kernel reaps every child at once and no exit status is ever seen.
# The run's interpreter is the default "python3" of the search path.
BOTH_DISPOSITIONS = textwrap.dedent(
    """
    import json, signal, sys
    import _quorvel

    subs, tests = sys.argv[1:]
    seen = {}
    for name, disposition in (("default", signal.SIG_DFL), ("ignored", signal.SIG_IGN)):
        signal.signal(signal.SIGCHLD, disposition)
        reports = _quorvel.run([subs], tests, timeout=30)
        seen[name] = {student: [(case["status"], case.get("actual")) for result in report["test_results"]
                                for case in result["cases"]]
                      for student, report in reports.items()}
    print(json.dumps(seen))
    """
)

WHERE_SPEC = """
[meta]
name = "where"
file = "adder.py"
language = "python"
function = "interpreter"

[[cases]]
name = "interpreter"
"""


def test_host_that_ignores_sigchld_runs_setup_steps_under_the_same_interpreter(tmp_path):
    specs = setup_fed_cases(tmp_path)
    specs["where.toml"] = WHERE_SPEC
    student = "import sys\n\ndef add(a, b):\n    return a + b\n\ndef interpreter():\n    return sys.executable\n"
    subs, tests = make_course(tmp_path, specs, {f"s{i}_adder.py": student for i in range(4)})
    with started_grader(tmp_path, BOTH_DISPOSITIONS, subs, tests) as child:
        out, err = child.communicate(timeout=120)
    assert child.returncode == 0, err
    seen = json.loads(out)

    assert seen["ignored"] == seen["default"]
    for cases in seen["ignored"].values():
        assert [status for status, _ in cases[:-1]] == ["passed"] * 60
        # "python3" first on the grader's search path, not another one.
        assert cases[-1] == ["failed", json.dumps(str(tmp_path / "bin" / "python3"))]
    assert "Setup script" not in err


# A thread of the host's own that reaps every child as soon as it ends, in C:
# a Python thread would wait for the interpreter lock that a grading run holds.
NATIVE_REAPER = r"""
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

static long reaped;

static void *reap_forever(void *unused) {
  for (;;) {
    int status;
    if (waitpid(-1, &status, 0) > 0) __atomic_add_fetch(&reaped, 1, __ATOMIC_RELAXED);
    else usleep(200);
  }
  return unused;
}

int start_reaping(void) {
  pthread_t thread;
  return pthread_create(&thread, 0, reap_forever, 0);
}

long reaped_count(void) { return __atomic_load_n(&reaped, __ATOMIC_RELAXED); }
"""


def shared_library(folder, name, source):
    """`source` built by the machine's C compiler as folder/name.so; skips
    the test where there is no compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip(f"no C compiler to build {name}")
    (folder / f"{name}.c").write_text(source)
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", str(folder / f"{name}.so"), str(folder / f"{name}.c"),
                    "-lpthread"], check=True)
    return str(folder / f"{name}.so")


@pytest.fixture(scope="module")
def native_reaper(tmp_path_factory):
    """The path of a shared library whose start_reaping() starts that thread."""
    return shared_library(tmp_path_factory.mktemp("reaper"), "reaper", NATIVE_REAPER)


# A kernel before Linux 6.15 keeps no exit status for a process descriptor:
# a seccomp filter of the calling thread (and of the threads and children it
# starts later) makes the request for it fail as such a kernel does, whatever
# the size of its argument.
NO_RECORDED_STATUS = r"""
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

int forget_exit_statuses(void) {
  struct sock_filter filter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 4),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
    BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xC000FFFF),  /* PIDFD_GET_INFO of any size */
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xC000FF0B, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOTTY),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}
"""


@pytest.fixture(scope="module")
def old_kernel(tmp_path_factory):
    """The path of a shared library whose forget_exit_statuses() installs that filter."""
    return shared_library(tmp_path_factory.mktemp("old_kernel"), "old_kernel", NO_RECORDED_STATUS)


# Grades a course `runs` times under one kind of host: SIGCHLD at its default,
# ignored (the kernel reaps every child at once), or a native thread that
# waits for any child and takes whichever ends first; on this kernel or, with
# the old kernel's library, as on one that keeps no exit status. Prints
# {spec: {status or failure message: count}} over all runs and how many
# children the host took.
HOSTS = textwrap.dedent(
    """
    import collections, ctypes, json, signal, sys
    import _quorvel

    host, subs, tests, reaper, old_kernel, runs = sys.argv[1:]
    if old_kernel:
        assert ctypes.CDLL(old_kernel).forget_exit_statuses() == 0
    if host == "ignored":
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    elif host == "reaping thread":
        reaper = ctypes.CDLL(reaper)
        assert reaper.start_reaping() == 0
    seen = collections.defaultdict(collections.Counter)
    for _ in range(int(runs)):
        reports = _quorvel.run([subs], tests, timeout=30, python=sys.executable)
        for report in reports.values():
            for result in report["test_results"]:
                for case in result["cases"]:
                    seen[result["spec_name"]][case["status"] if case["status"] == "passed"
                                              else case["failure"]["message"]] += 1
    print(json.dumps({"seen": seen, "reaped": reaper.reaped_count() if host == "reaping thread" else None}))
    """
)

FAILING_SETUP = """import json, sys
print(json.dumps({"n": 1}))
sys.exit(1)
"""

# Ends by a signal, which leaves it no way to say how it ended.
KILLED_SETUP = """import json, os, signal
print(json.dumps({"n": 1}), flush=True)
os.kill(os.getpid(), signal.SIGKILL)
"""

RUNS = 5


@pytest.mark.parametrize("host, kernel", [("default", "this kernel"), ("ignored", "this kernel"),
                                          ("reaping thread", "this kernel"), ("ignored", "no recorded status"),
                                          ("reaping thread", "no recorded status")])
def test_failing_setup_script_skips_its_cases_under_every_host(tmp_path, host, kernel, native_reaper, old_kernel):
    scripts = {"failing": FAILING_SETUP, "killed": KILLED_SETUP, "working": "print(1)\n"}
    for name, text in scripts.items():
        (tmp_path / f"setup_{name}.py").write_text(text)
    cases = "".join(f"\n[[cases]]\nname = \"c{i}\"\nargs = [{i}, \"$one\"]\nexpect = {i + 1}\n" for i in range(2))
    specs = {f"{name}.toml": SETUP_FED_SPEC.format(index="", script=tmp_path / f"setup_{name}.py")
             .replace('"fed"', f'"{name}"') + cases for name in scripts}
    files = {f"s{i}_adder.py": "def add(a, b):\n    return a + b\n" for i in range(20)}
    subs, tests = make_course(tmp_path, specs, files)
    old_kernel = old_kernel if kernel == "no recorded status" else ""
    with started_grader(tmp_path, HOSTS, host, subs, tests, native_reaper, old_kernel, str(RUNS)) as child:
        out, err = child.communicate(timeout=300)
    assert child.returncode == 0, err
    outcome = json.loads(out)

    assert outcome["seen"] == {"failing": {"Skipped: setup step failed": 40 * RUNS},
                               "killed": {"Skipped: setup step failed": 40 * RUNS},
                               "working": {"passed": 40 * RUNS}}, outcome
    assert err.count("Setup script") == 40 * RUNS
    if host == "reaping thread":
        assert outcome["reaped"] > 0, "the host took no child of the run"
