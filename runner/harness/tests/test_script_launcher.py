"""The launcher of teacher scripts under every interpreter: a script run
through it prints, fails and exits exactly as `python3 <file>` runs it, and
the report on descriptor 3 says how it ended and how much it had written by
then."""
import os
import subprocess
import tempfile
import textwrap
from types import SimpleNamespace

import pytest

from harness_runner import SCRIPTS, _as_descriptor_3

BESIDE = "VALUE = 'beside the script'\n"

# A script killed by a signal writes no report.
NO_REPORT = object()

# name -> (script, standard input, the exit code reported: None for the plain
# run's own)
SCRIPTS_RUN = {
    "module state": ("""
        import pickle, sys
        import beside

        def double(x):
            return 2 * x

        if __name__ == "__main__":
            print(sorted(globals()))
            print(__file__, sys.argv, sys.path[0], beside.VALUE, __doc__, __spec__, __cached__)
            print(type(__loader__).__name__, __loader__.name, __loader__.path)
            print(pickle.loads(pickle.dumps(double))(21))
        """, "", None),
    "input, threads and atexit": ("""
        import atexit, sys, threading, time
        atexit.register(print, "at exit")
        def later():
            time.sleep(0.1)
            print("thread, after the main code")
        threading.Thread(target=later).start()
        print("typed", input())
        sys.stderr.write("to stderr\\n")
        """, "word\n", None),
    "traceback": ("""
        def load():
            raise ValueError("no data")
        load()
        """, "", None),
    "syntax error": ("def broken(:\n    pass\n", "", None),
    "exit with a code": ("import sys\nprint('partial')\nsys.exit(3)\n", "", None),
    "exit with a message": ("import sys\nsys.exit('stopped: no data')\n", "", None),
    "exit 256": ("import sys\nsys.exit(256)\n", "", None),
    # os._exit flushes nothing: the buffered text never reaches the file.
    "os._exit with buffered output": ("import os, sys\nsys.stdout.write('lost')\nos._exit(4)\n", "", None),
    # The interpreter ends itself by SIGINT after its atexit functions.
    "keyboard interrupt": ("raise KeyboardInterrupt\n", "", 130),
    "killed by a signal": ("import os, signal\nprint('x', flush=True)\nos.kill(os.getpid(), signal.SIGKILL)\n",
                           "", NO_REPORT),
    # Forked children end as they like; only the script's own end is reported.
    "forked children": ("""
        import os, sys
        if os.fork() == 0:
            print("child one", flush=True)
            os._exit(0)
        os.wait()
        if os.fork() == 0:
            print("child two", flush=True)
            sys.exit(0)
        os.wait()
        print("parent")
        sys.exit(5)
        """, "", None),
    "exec'd helpers hold no channel": ("""
        import subprocess, sys
        subprocess.run([sys.executable, "-c", "import os; print(os.path.exists('/proc/self/fd/3'))"],
                       close_fds=False)
        """, "", None),
    "spawned processes import the script": ("""
        import multiprocessing

        def square(x):
            return x * x

        if __name__ == "__main__":
            multiprocessing.set_start_method("spawn")
            with multiprocessing.Pool(2) as pool:
                print(pool.map(square, [1, 2, 3]))
        """, "", None),
}


def run(python, command, cwd, stdin, channel=None):
    """`command` (after the program) run as "python3" found on the search
    path, which is `python`, as the engine runs it; its standard streams
    regular files. Its output, status and, with a channel, the report it
    wrote on descriptor 3."""
    bin_dir = os.path.join(cwd, "bin")
    if not os.path.isdir(bin_dir):
        os.mkdir(bin_dir)
        os.symlink(python, os.path.join(bin_dir, "python3"))
    # The interpreter finds itself (sys.executable, which spawned processes
    # run) by its name on the search path.
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(["python3", *command], env=env, cwd=cwd, input=stdin.encode(),
                              stdout=out, stderr=err, timeout=60, close_fds=channel is None,
                              preexec_fn=None if channel is None else lambda: _as_descriptor_3(channel.fileno()))
        out.seek(0)
        err.seek(0)
        report = None
        if channel is not None:
            channel.seek(0)
            report = channel.read().decode()
        return SimpleNamespace(stdout=out.read().decode(), stderr=err.read().decode(), returncode=done.returncode,
                               report=report)


@pytest.mark.parametrize("name", list(SCRIPTS_RUN))
def test_launched_script_runs_as_the_plain_one_and_reports_its_end(tmp_path, python, name):
    source, stdin, code = SCRIPTS_RUN[name]
    folder = tmp_path / "teacher"
    folder.mkdir()
    (folder / "beside.py").write_text(BESIDE)
    (folder / "setup.py").write_text(textwrap.dedent(source))
    # Run from elsewhere, by a relative path through a link: __file__,
    # sys.argv and sys.path[0] each take it their own way.
    (tmp_path / "link.py").symlink_to(folder / "setup.py")
    plain = run(python, ["link.py"], tmp_path, stdin)
    with tempfile.TemporaryFile() as channel:
        launched = run(python, ["-c", SCRIPTS["script_launcher"], "link.py"], tmp_path, stdin, channel)

    assert (launched.stdout, launched.stderr, launched.returncode) == (plain.stdout, plain.stderr, plain.returncode)
    assert "<string>" not in launched.stderr
    if code is NO_REPORT:
        assert launched.report == ""
        return
    if code is None:
        assert plain.returncode >= 0, plain.stderr
        code = plain.returncode
    assert launched.report == f"{code} {len(plain.stdout.encode())} {len(plain.stderr.encode())}\n"


def test_missing_script_fails_as_the_plain_run_does(tmp_path, python):
    plain = run(python, ["absent.py"], tmp_path, "")
    with tempfile.TemporaryFile() as channel:
        launched = run(python, ["-c", SCRIPTS["script_launcher"], "absent.py"], tmp_path, "", channel)
    assert (launched.stdout, launched.stderr, launched.returncode) == (plain.stdout, plain.stderr, 2)
    assert launched.report == f"2 0 {len(plain.stderr.encode())}\n"


def test_streams_the_script_replaced_report_no_size(tmp_path, python):
    # Standard output moved to another file, standard error closed: neither
    # is the engine's output file any more.
    script = tmp_path / "setup.py"
    script.write_text("import os\nprint('before', flush=True)\n"
                      "os.dup2(os.open(os.devnull, os.O_WRONLY), 1)\nos.close(2)\nprint('after')\n")
    with tempfile.TemporaryFile() as channel:
        launched = run(python, ["-c", SCRIPTS["script_launcher"], str(script)], tmp_path, "", channel)
    assert (launched.stdout, launched.returncode, launched.report) == ("before\n", 0, "0 - -\n")
