"""Throughput of submission discovery: loose files and zip archives.

Builds a directory with 2,000 loose files and 200 archives, then times
`_quorvel.discover([dir])` twice: the first call unpacks every archive, the
second reuses the archive directories it left behind.

    python bench/discovery_bench.py [--files N] [--archives N] [--entries N]
"""

import argparse
import sys
import tempfile
import time
import zipfile
from pathlib import Path

import _quorvel


def build(root: Path, files: int, archives: int, entries: int) -> int:
    for i in range(files):
        (root / f"student{i:05d}_hw.py").write_text(f"print({i})\n")
    for i in range(archives):
        with zipfile.ZipFile(root / f"zipper{i:04d}.zip", "w", zipfile.ZIP_DEFLATED) as archive:
            for j in range(entries):
                archive.writestr(f"src/part{j}.py", f"def f():\n    return {i * entries + j}\n" * 20)
    return files + archives * entries


def timed_discover(root: Path) -> tuple[float, int]:
    start = time.perf_counter()
    found = _quorvel.discover([str(root)])
    elapsed = time.perf_counter() - start
    return elapsed, sum(len(paths) for paths in found.values())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--archives", type=int, default=200)
    parser.add_argument("--entries", type=int, default=5, help="files per archive")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quorvel-discovery-bench-") as tmp:
        root = Path(tmp)
        expected = build(root, args.files, args.archives, args.entries)
        for label in ("first call (unpacks)", "second call (reuses)"):
            elapsed, found = timed_discover(root)
            if found != expected:
                print(f"{label}: found {found} files, expected {expected}", file=sys.stderr)
                return 1
            print(f"{label}: {found} files in {elapsed * 1000:.1f} ms, {found / elapsed:,.0f} files/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
