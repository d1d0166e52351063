#!/usr/bin/env bash
# Fails when clang-format (14, the repository's .clang-format) would change a C or C++ source.
# Files the format leaves alone say so themselves (// clang-format off).
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=$(command -v clang-format-14 || command -v clang-format)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h' '*.c' '*.hpp'
else
  find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print0
fi | xargs -0 -r -P "$(nproc)" -n 50 "$FORMAT" --dry-run --Werror
