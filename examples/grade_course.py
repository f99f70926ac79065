"""Grades the example course and writes its full report.

Usage, from the repository root:

    python examples/grade_course.py examples/course

The course directory holds `tests` (one .toml specification per program)
and `submissions` (the students' files and zip archives). Prints one line
per student (id, final grade, passed/total) and writes the full report of
every student, final grade included, to report.json in the course directory.
"""

import json
import os
import pathlib
import sys

import _quorvel

# The specifications name their setup script, lint script and reference
# solution relative to the repository root, so the course is graded there.
REPOSITORY_ROOT = pathlib.Path(__file__).resolve().parent.parent
TIMEOUT_SECONDS = 5


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} COURSE_DIRECTORY", file=sys.stderr)
        return 2
    course = pathlib.Path(argv[1]).resolve()
    os.chdir(REPOSITORY_ROOT)
    submissions = [str(course / "submissions")]
    tests = str(course / "tests")

    results = _quorvel.grade(submissions=submissions, tests=tests,
                             timeout=TIMEOUT_SECONDS, python=sys.executable)
    for result in results:
        grade = "-" if result.grade is None else f"{result.grade:.1f}"
        print(f"{result.student_id:<10} {grade:>6}  "
              f"{result.passed}/{result.total}")

    # The report of the same run, so that it matches the lines printed.
    reports = {result.student_id: result.to_dict() for result in results}
    report_path = course / "report.json"
    report_path.write_text(json.dumps(reports, indent=2) + "\n",
                           encoding="utf-8")
    print(f"full report: {report_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
