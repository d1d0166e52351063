#!/bin/sh
# The settings stores side by side with their yardsticks, alternated in one run, min/median/max of each:
# INI lookups against Python's configparser, one durable INI change against a bare durable replace, and a
# program reading or writing a small registry value with and without a 10 MB value in the store (Python
# reading the same file). Usage: bench/settings-bench.sh [build folder]  (default: build/default)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/default}/bin
for b in ini_bench registry_bench; do
    [ -x "$bin/$b" ] || { echo "missing $bin/$b: cmake --build --preset default --target $b" >&2; exit 1; }
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(date -u +%FT%TZ)"
"$bin/ini_bench" --benchmark_filter='LookupsVsConfigparser|DurableChangeVsFloor' --benchmark_counters_tabular=false
"$bin/registry_bench" --benchmark_counters_tabular=false
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
