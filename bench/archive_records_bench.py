"""Cost of an archive's directory records: `_quorvel.discover` on one archive
of N records, all but the last with hidden names (which unpack nothing), for
N = 1,000 and N = 1,000,000, each in a fresh folder. The last record, main.py,
is found only within the bound on records examined per archive.

The archive is written byte by byte (one empty deflated entry per record), which
takes seconds where the zipfile module would take minutes.

    python bench/archive_records_bench.py [--records N ...] [--repeat K]
"""

import argparse
import functools
import struct
import sys
import tempfile
import time
import zlib
from pathlib import Path

import _quorvel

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
    path.write_bytes(bytes(local) + bytes(central) + tail)


def timed_discover(records: int, repeat: int) -> tuple[float, int, dict]:
    best = float("inf")
    for _ in range(repeat):
        with tempfile.TemporaryDirectory(prefix="quorvel-records-bench-") as tmp:
            root = Path(tmp)
            write_hidden_records(root / "alice.zip", records)
            size = (root / "alice.zip").stat().st_size
            start = time.perf_counter()
            found = _quorvel.discover([str(root)])
            best = min(best, time.perf_counter() - start)
    return best, size, found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, nargs="+", default=[1_000, 1_000_000])
    parser.add_argument("--repeat", type=int, default=3, help="best of this many fresh folders")
    args = parser.parse_args()
    for records in args.records:
        elapsed, size, found = timed_discover(records, args.repeat)
        students = ", ".join(f"{sid}: {len(files)} file(s)" for sid, files in sorted(found.items())) or "none"
        print(f"{records:>9,} records ({size / 1e6:.1f} MB): discover {elapsed:.3f} s; found {students}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
