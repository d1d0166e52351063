#!/usr/bin/env bash
# Runs the tests on a busy machine: builds, then keeps twice as many CPU workers busy as the cores this
# script may use (taskset narrows them) while CTest runs, with extra fonts installed so that no test leans
# on one machine's fonts. Run before handing in work:
#   bash scripts/stress-test.sh            # every core
#   taskset -c 5-7 bash scripts/stress-test.sh   # three cores, six workers
# Arguments go to ctest (for example -R controls_tests).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for pkg in stress-ng fonts-lato fonts-liberation; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cores=$(nproc)
cmake --preset default -DZURUZI_WERROR=ON -DZURUZI_DEBUG_INFO="${ZURUZI_DEBUG_INFO:-OFF}" >/dev/null
cmake --build --preset default -j "$cores"

stress-ng --cpu $((2 * cores)) --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true' EXIT
echo "stress-ng: $((2 * cores)) CPU workers on $cores cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

start=$SECONDS
status=0
ctest --preset default -j "$cores" "$@" || status=$?
echo "tests: $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s, exit $status;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
