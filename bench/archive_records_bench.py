"""Cost of an archive's directory records: `_quorvel.discover` on one archive
of N records, all but the last with hidden names (which unpack nothing), for
N = 1,000, 1,000,000 and 4,000,000, each in a fresh folder. The last record,
main.py, is found only within the bound on records examined per archive.

Each `discover` runs in a child interpreter with TZ unset, as on most
servers, where every conversion of a record's time re-reads the system's
time zone; the child reports its time and its peak memory above what it held
before the call (VmHWM less VmRSS: a child's own peak, not its parent's).

The archive is written byte by byte (one empty deflated entry per record), which
takes seconds where the zipfile module would take minutes.

    python bench/archive_records_bench.py [--records N ...] [--repeat K]
"""

import argparse
import functools
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

CHILD = r"""
import json, sys, time, _quorvel

def status_kib(key):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(key + ":"))

start = status_kib("VmRSS")
began = time.perf_counter()
found = _quorvel.discover([sys.argv[1]])
elapsed = time.perf_counter() - began
print(json.dumps({"elapsed": elapsed, "peak_kib": status_kib("VmHWM") - start,
                  "found": {sid: len(files) for sid, files in found.items()}}))
"""


@functools.cache
def deflated(data: bytes) -> bytes:
    compressor = zlib.compressobj(wbits=-15)
    return compressor.compress(data) + compressor.flush()


def write_hidden_records(path: Path, records: int) -> None:
    """`records` - 1 empty deflated entries named .h<number>, then one graded main.py."""
    local, central = bytearray(), bytearray()

    def add(name: bytes, data: bytes) -> None:
        crc = zlib.crc32(data)
        packed = deflated(data)
        offset = len(local)
        local.extend(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), len(data),
                                 len(name), 0) + name + packed)
        central.extend(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed),
                                   len(data), len(name), 0, 0, 0, 0, 0, offset) + name)

    for i in range(records - 1):
        add(b".h%07d" % i, b"")
    add(b"main.py", b"print('graded')\n")
    count = records
    # A count past 65,535 needs the zip64 end records.
    zip64_end_at = len(local) + len(central)
    tail = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central), len(local))
    tail += struct.pack("<IIQI", 0x07064B50, 0, zip64_end_at, 1)
    tail += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(path, "wb") as out:
        out.write(local)
        out.write(central)
        out.write(tail)


def measured_discover(archive: Path, repeat: int) -> tuple[float, float, dict]:
    """Best time and largest peak above start (MiB) of `repeat` runs, each in a fresh folder."""
    environment = {key: value for key, value in os.environ.items() if key != "TZ"}
    best, peak, found = float("inf"), 0.0, {}
    for _ in range(repeat):
        with tempfile.TemporaryDirectory(prefix="quorvel-records-bench-") as tmp:
            os.link(archive, Path(tmp) / "alice.zip")
            child = subprocess.run([sys.executable, "-c", CHILD, tmp], env=environment, check=True,
                                   capture_output=True, text=True)
            report = json.loads(child.stdout)
            best = min(best, report["elapsed"])
            peak = max(peak, report["peak_kib"] / 1024)
            found = report["found"]
    return best, peak, found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, nargs="+", default=[1_000, 1_000_000, 4_000_000])
    parser.add_argument("--repeat", type=int, default=3, help="best time of this many fresh folders")
    args = parser.parse_args()
    for records in args.records:
        with tempfile.TemporaryDirectory(prefix="quorvel-records-archive-") as tmp:
            archive = Path(tmp) / "alice.zip"
            write_hidden_records(archive, records)
            size = archive.stat().st_size
            elapsed, peak, found = measured_discover(archive, args.repeat)
        students = ", ".join(f"{sid}: {files} file(s)" for sid, files in sorted(found.items())) or "none"
        print(f"{records:>9,} records ({size / 1e6:.1f} MB): discover {elapsed:.3f} s, "
              f"peak {peak:.1f} MiB above start; found {students}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
