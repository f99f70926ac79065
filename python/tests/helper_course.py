"""A course whose setup script leaves a helper for the cases: the
specification, the student, and setup scripts with helpers of several kinds.
Shared by the helper tests and the late-write benchmark."""

SPEC = """
[meta]
name = "helped"
file = "probe.py"
language = "python"
function = "{function}"

[[setup]]
id = "value"
file = "{script}"

[[cases]]
name = "case"
args = ["$value"]
expect = {expect}
"""

STUDENT = """
import time

def same(value):
    return value

def alive(pid):
    # Long enough for the helper to write many times after its script ended.
    time.sleep(0.2)
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
"""

# Waits, in a helper, for the end of the setup script that started it (whose
# pid is the helper's first argument).
AWAIT_SCRIPT = """
import os, select, sys
try:
    select.select([os.pidfd_open(int(sys.argv[1]))], [], [])
except ProcessLookupError:
    pass
"""

# A helper that logs to both streams every 5 ms from shortly after its script
# ended, as a busy server would; the value is its pid.
WRITING_HELPER = """
import os, subprocess, sys
helper = subprocess.Popen([sys.executable, "-S", "-c", '''{await_script}
import time
time.sleep(0.1)
while True:
    sys.stdout.write("serving\\\\n"); sys.stdout.flush()
    sys.stderr.write("request\\\\n"); sys.stderr.flush()
    time.sleep(0.005)
''', str(os.getpid())])
print(helper.pid)
""".format(await_script=AWAIT_SCRIPT)


# A helper that holds both streams and never writes.
SILENT_HELPER = """
import subprocess
subprocess.Popen(["sleep", "300"])
print(1)
"""


# The script prints 1 without a line feed and ends; its helper waits for that
# end, then some milliseconds more (`late_writer` says how many), and writes
# more digits to the same stream.
LATE_WRITER = """
import os, subprocess, sys, time
sys.stdout.write("1"); sys.stdout.flush()
delay = str(time.monotonic_ns() // 1000 % {span} + {low})
subprocess.Popen([sys.executable, "-S", "-c", '''{await_script}
import time
time.sleep(int(sys.argv[2]) / 1000)
os.write(1, b"000")
''', str(os.getpid()), delay])
"""


def late_writer(low_ms, high_ms):
    """LATE_WRITER with a helper that writes between `low_ms` and `high_ms`
    milliseconds after the script's end."""
    return LATE_WRITER.format(low=low_ms, span=high_ms - low_ms + 1, await_script=AWAIT_SCRIPT)


# The script prints 1 without a line feed and ends in the way `ending` says;
# a child it forked waits, spinning, for that end and writes more digits to
# the same stream at once: as soon after the end as anything can.
FORKED_LATE_WRITER = """
import os, sys
sys.stdout.write("1"); sys.stdout.flush()
script = os.getpid()
if os.fork() == 0:
    while os.getppid() == script:
        pass
    os.write(1, b"000")
    os._exit(0)
{ending}
"""

# Ways a script ends: its last line, and an explicit exit with each of the
# interpreter's exits.
ENDINGS = {"its last line": "", "sys.exit(0)": "sys.exit(0)", "os._exit(0)": "os._exit(0)"}
