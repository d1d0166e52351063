#!/usr/bin/env bash
# Installs what the programs need to run and to be built (no test packages, no system service), builds the
# transfer program without the tests and starts it in the notification area.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run build
cmake --preset run
cmake --build --preset run -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target vessikon
exec build/run/bin/vessikon "$@"
