#!/usr/bin/env bash
# Installs what is needed, checks the format, builds everything (no warning in product code) and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run build test
bash scripts/check-format.sh
# A warning in product code stops the build. Without debug information the build takes about a third less
# time; a developer's own build keeps it (cmake --preset default -DZURUZI_DEBUG_INFO=ON).
cmake --preset default -DZURUZI_WERROR=ON -DZURUZI_DEBUG_INFO="${ZURUZI_DEBUG_INFO:-OFF}"
cmake --build --preset default -j "$(nproc)"
ctest --preset default -j "$(nproc)"
