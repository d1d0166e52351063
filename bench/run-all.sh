#!/usr/bin/env bash
# The figures of the transfer program and the settings side by side with their yardsticks, on all cores and
# on two (taskset -c 0,1): the program (first-start configuration, and with the history on) against
# bench/tools/reqfloor.c's required steps (req, reqnh, reqv) and the floor program (start to "ready", exit, whole process, job
# alone, CPU, resident memory by /usr/bin/time -v), then the settings benchmark and the durable copy
# benchmark where they are built. Each side alternates with its yardstick, in fresh folders; min/median/max
# and the load are printed. Build first: cmake --build --preset default --target vessikon floor_move reqfloor make_card
# Usage: bash bench/run-all.sh [BUILD-FOLDER] [WORK-FOLDER-ON-DISK]; ROUNDS=7 COUNT=1000 PEAK=10000 CORES="0,1"
# SIZES="100,1000" SIZE_ROUNDS=3 (the CPU per dictation and the peak by card size; the full series is
# SIZES=100,1000,10000,50000, which needs about 7 GB in /dev/shm and 3 GB on the disk at 50,000)
# OPTIONS=1 adds whole runs under the settings that keep more per dictation (bench/vessikon_options.py, at
# OPTION_SIZES="2000,20000"). EVIDENCE=1 adds strace -c of one whole run of the program. OTHER=BUILD-FOLDER measures an earlier build's
# program in the same rounds and gives its column beside this one's in the table (before and after a change).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/default}" && pwd)"
work="${2:-$build/bench-work}"
rounds="${ROUNDS:-7}"
count="${COUNT:-1000}"
peak="${PEAK:-10000}"
cores="${CORES:-0,1}"
other=()
[[ -n "${OTHER:-}" ]] && other=(--other "$OTHER")
mkdir -p "$work"
for tool in vessikon floor_move reqfloor make_card; do
  [[ -x "$build/bin/$tool" ]] || { echo "missing $build/bin/$tool: build it first" >&2; exit 1; }
done

echo "== all cores"
python3 "$here/vessikon_process.py" --build "$build" --work "$work" --rounds "$rounds" --count "$count" \
  --peak-count "$peak" "${other[@]}" --json "$work/all-cores.json"
echo "== two cores ($cores)"
taskset -c "$cores" python3 "$here/vessikon_process.py" --build "$build" --work "$work" --rounds "$rounds" \
  --count "$count" --peak-count "$peak" "${other[@]}" --json "$work/two-cores.json"
echo "== the table (ratios per round: median [min..max])"
python3 "$here/vessikon_process.py" --table "$work/all-cores.json" "$work/two-cores.json"
echo "== by card size (all cores)"
python3 "$here/vessikon_process.py" --build "$build" --work "$work" --sizes "${SIZES:-100,1000}" \
  --size-rounds "${SIZE_ROUNDS:-3}"

if [[ -f "$here/settings-bench.sh" ]]; then
  echo "== settings"
  CORES="$cores" bash "$here/settings-bench.sh" "$build" || echo "== settings: not run (its benchmarks are not built)"
else
  echo "== settings: bench/settings-bench.sh not here, skipped"
fi
if [[ -x "$build/bin/durable_copy_bench" ]]; then
  echo "== durable copy, all cores"
  "$build/bin/durable_copy_bench" --benchmark_filter=VsCp
  echo "== durable copy, two cores ($cores)"
  taskset -c "$cores" "$build/bin/durable_copy_bench" --benchmark_filter=VsCp
else
  echo "== durable copy: durable_copy_bench not built, skipped"
fi
# The decoder of frame types 2 and 3 against ffmpeg's on 2 hours of audio (skipped without ffmpeg).
if [[ -x "$build/bin/g7231_decode" ]]; then
  echo "== G.723.1 decoder against ffmpeg's (all cores, then $cores)"
  python3 "$here/g7231_vs_ffmpeg.py" --build "$build" --rounds "$rounds" --work "$work"
  taskset -c "$cores" python3 "$here/g7231_vs_ffmpeg.py" --build "$build" --rounds "$rounds" --work "$work"
else
  echo "== G.723.1 decoder against ffmpeg's: g7231_decode not built, skipped"
fi

if [[ "${OPTIONS:-0}" == 1 ]]; then
  echo "== by card size under the settings that keep more per dictation (all cores)"
  python3 "$here/vessikon_options.py" --build "$build" --work "$work" --sizes "${OPTION_SIZES:-2000,20000}" \
    --rounds "${SIZE_ROUNDS:-3}" "${other[@]}"
fi
if [[ "${EVIDENCE:-0}" == 1 ]]; then
  echo "== where the program's time goes (strace -c -f of one whole run)"
  python3 "$here/vessikon_process.py" --build "$build" --work "$work" --count "$count" --strace
fi
