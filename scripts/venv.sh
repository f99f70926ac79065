#!/usr/bin/env bash
# Creates .venv (once) and installs the module and the test tools into it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x .venv/bin/python ]; then
  python3 -m venv .venv
fi
.venv/bin/python -m pip install -q --disable-pip-version-check pytest
.venv/bin/python -m pip install -q --disable-pip-version-check .
