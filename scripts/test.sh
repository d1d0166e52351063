#!/usr/bin/env bash
# Installs what is needed, checks the format, builds everything (no warning in product code) and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
# A warning in product code stops the build.
cmake --preset default -DZURUZI_WERROR=ON
cmake --build --preset default -j "$(nproc)"
ctest --preset default -j "$(nproc)"
