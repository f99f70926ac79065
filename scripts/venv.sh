#!/usr/bin/env bash
# Creates .venv (once) and installs the module and the test tools into it.
# The venv is made by QUORVEL_PYTHON when it is set, else by the python3 on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."

python=${QUORVEL_PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  "$python" -m venv .venv
elif [ -n "${QUORVEL_PYTHON:-}" ]; then
  # An existing .venv is kept as it is: building into it would not change its version.
  version='import sys; print("%d.%d" % sys.version_info[:2])'
  wanted=$("$python" -c "$version")
  present=$(.venv/bin/python -c "$version")
  if [ "$wanted" != "$present" ]; then
    echo "scripts/venv.sh: .venv holds Python $present, not the $wanted of $python: remove .venv to build for it" >&2
    exit 1
  fi
fi
.venv/bin/python -m pip install -q --disable-pip-version-check pytest
.venv/bin/python -m pip install -q --disable-pip-version-check .
