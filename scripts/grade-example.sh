#!/usr/bin/env bash
# Installs everything and grades the bundled example course.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/venv.sh
.venv/bin/python examples/grade_course.py examples/course
