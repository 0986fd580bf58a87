#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while.
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Seeds come from fuzz/corpus/<target>/; what the fuzzer finds is kept in
# build/fuzz/corpus/<target>/ and crashes in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

seconds=${1:-60}
shift || true
cxx=${FUZZ_CXX:-clang++-14}

cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build build/fuzz -j "$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  # Absolute paths: a target may change its working directory.
  corpus=$top/build/fuzz/corpus/$target
  seeds=$top/fuzz/corpus/$target
  mkdir -p "$corpus" "$seeds"
  # The preview's line target takes inputs as long as the longest read of
  # a line (RAW_READ_SIZE and two bytes of options), tried from the start.
  options=()
  case $target in
    fuzz_preview_lines) options=(-max_len=131074 -len_control=0) ;;
  esac
  echo "fuzzing $target for ${seconds}s"
  if ! build/fuzz/"$target" "${options[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$top/build/fuzz/artifacts/$target-" "$corpus" "$seeds" \
      > build/fuzz/"$target".log 2>&1; then
    echo "$target FAILED: see build/fuzz/$target.log"
    tail -n 30 build/fuzz/"$target".log
    status=1
  else
    grep -E '^Done [0-9]+ runs' build/fuzz/"$target".log || true
  fi
done
exit $status
