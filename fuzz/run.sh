#!/usr/bin/env bash
# Builds the fuzz targets, replays the corpus kept in the repository, then
# runs each target for a bounded time on a scratch copy of it.
#   fuzz/run.sh [SECONDS]   (default 60 a target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target=build/fuzz/fuzz/${name}_fuzz
  echo "== $name: replaying $(ls "$corpus" | wc -l) inputs"
  "$target" -runs=0 "$corpus"
  echo "== $name: fuzzing for ${seconds}s"
  mkdir -p "$scratch/$name"
  cp "$corpus"* "$scratch/$name/"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$scratch/$name" 2>&1 | tail -n 12
done
