#!/usr/bin/env bash
# Installs everything and runs every test: the C++ tests (plain, then under
# AddressSanitizer, UndefinedBehaviorSanitizer and the standard library's
# assertions) and the Python tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/venv.sh

python=$PWD/.venv/bin/python
jobs=$(nproc)

cmake -S . -B build/tests -G Ninja -DQUORVEL_TESTS=ON -DQUORVEL_MODULE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$python"
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DQUORVEL_TESTS=ON -DQUORVEL_MODULE=OFF -DQUORVEL_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug -DPython_EXECUTABLE="$python"
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

"$python" -m pytest -q python/tests runner/harness/tests
