#!/bin/sh
# The settings stores side by side with their yardsticks, alternated in one run, min/median/max of each:
# INI lookups against Python's configparser, one durable INI change against a bare durable replace, and a
# program reading or writing a small registry value with and without a 10 MB value in the store, binary
# ("/binary") and text ("/text"), with Python reading the same file and, for a write, the bare durable
# rewrite of a copy of the large file ("floor") and the write with the index cache empty ("cold"), on all
# cores and on two; then the same steps in one process, without a program's start ("fresh_write_*"). Each
# benchmark's figures are printed one a line as "min / median / max".
# Usage: bench/settings-bench.sh [build folder]  (default: build/default); REGISTRY_BENCH_ROUNDS=N gives the
# registry programs N rounds each (default 15), for a busy machine; CORES="0,1" the two cores (taskset -c) of
# the two-core run, as bench/run-all.sh takes them.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/default}/bin
for b in ini_bench registry_bench; do
    [ -x "$bin/$b" ] || { echo "missing $bin/$b: cmake --build --preset default --target $b" >&2; exit 1; }
done
# A benchmark's counters (name_min, name_med or name_median, name_max) as one line per name.
figures() {
    awk '/^BM_/ {
        print $1
        n = 0; other = ""
        split("", seen)
        for (i = 2; i <= NF; ++i) {
            if (split($i, kv, "=") != 2) continue
            if (kv[1] ~ /_(min|med|median|max)$/) {
                base = kv[1]; sub(/_(min|med|median|max)$/, "", base)
                kind = substr(kv[1], length(base) + 2); if (kind == "median") kind = "med"
                if (!(base in seen)) { seen[base] = 1; order[++n] = base }
                fig[base, kind] = kv[2]
            } else if (kv[1] == "load" || kv[1] == "big_file_mb") {
                other = other " " $i
            }
        }
        for (j = 1; j <= n; ++j) printf "  %-26s %s / %s / %s\n", order[j], fig[order[j], "min"], fig[order[j], "med"], fig[order[j], "max"]
        if (other != "") print " " other
        next
    }
    /^(Running|\*\*\*WARNING)/ { print }'
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(date -u +%FT%TZ)"
"$bin/ini_bench" --benchmark_filter='LookupsVsConfigparser|DurableChangeVsFloor' --benchmark_counters_tabular=false | figures
"$bin/registry_bench" --benchmark_counters_tabular=false | figures
# The registry programs again on two cores, where a program's start and its file work compete for them.
cores=${CORES:-0,1}
if command -v taskset >/dev/null; then
    echo "registry on two cores (taskset -c $cores):"
    taskset -c "$cores" "$bin/registry_bench" --benchmark_filter=Program --benchmark_counters_tabular=false | figures
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
