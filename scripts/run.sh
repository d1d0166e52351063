#!/usr/bin/env bash
# Installs what is needed, builds the transfer program and starts it in the notification area.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target vessikon
exec build/default/bin/vessikon "$@"
