"""Times `_quorvel.load_spec` on generated specification files.

Writes 200 files of 200 cases each into a temporary directory, reads each once
and prints the time per file; then reads one file of ten times as many cases to
show that reading stays linear in the size of the document.

    python bench/load_specs.py [--files N] [--cases N]
"""

import argparse
import pathlib
import statistics
import tempfile
import time

import _quorvel


def spec_text(index: int, cases: int) -> str:
    lines = [
        "[meta]",
        f'name = "spec {index}"',
        'file = "prog.py"',
        'language = "python"',
        'function = "solve"',
        'imports = ["helpers.py"]',
        "[vars]",
        "table = { rows = [1, 2, 3], when = 1979-05-27T07:32:00Z }",
        "[[setup]]",
        'id = "data"',
        'function = "make"',
        "args = [1, 2.5]",
    ]
    for case in range(cases):
        lines += [
            "[[cases]]",
            f'name = "case {case}"',
            f'args = [{case}, "text {case}", [1.5, {{ k = {case} }}]]',
            f"expect = {{ value = {case}, items = [true, nan] }}",
            'check = { builtin = "approx", tolerance = 0.01 }',
            "timeout = 5",
        ]
        if case % 10 == 0:
            lines += [
                "[cases.parametrize]",
                "count = 4",
                "seed = 7",
                'args = { x = "int(1, 10)" }',
                'oracle = { script = "x * 2" }',
            ]
    lines += ["[lint]", 'command = "lint {file}"']
    return "\n".join(lines) + "\n"


def time_load(path: pathlib.Path) -> float:
    start = time.perf_counter()
    _quorvel.load_spec(str(path))
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--cases", type=int, default=200)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        paths = []
        for index in range(options.files):
            path = root / f"spec_{index:04}.toml"
            path.write_text(spec_text(index, options.cases), encoding="utf-8")
            paths.append(path)
        times = [time_load(path) for path in paths]
        total_bytes = sum(path.stat().st_size for path in paths)
        print(f"{len(paths)} files of {options.cases} cases, {total_bytes / 1e6:.1f} MB")
        print(f"  total {sum(times) * 1e3:.1f} ms, median {statistics.median(times) * 1e3:.3f} ms per file, "
              f"max {max(times) * 1e3:.3f} ms")

        large = root / "large.toml"
        large.write_text(spec_text(0, options.cases * 10), encoding="utf-8")
        per_file = statistics.median(times)
        large_time = min(time_load(large) for _ in range(3))
        print(f"one file of {options.cases * 10} cases: {large_time * 1e3:.1f} ms "
              f"({large_time / per_file:.1f}x the median file; 10x means linear)")


if __name__ == "__main__":
    main()
