#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each one for a bounded
# time, starting from a copy of its seed corpus in fuzz/corpus/<target>.
# Exits non-zero when any target finds an input that breaks one of its
# properties or crashes it; the input is printed and kept in the directory
# named in the output.
#
#   ci/fuzz.sh                    # every target, 60 s each
#   FUZZ_SECONDS=10 ci/fuzz.sh fuzz_field fuzz_keys
#
# Needs clang and libclang-rt-14-dev (libFuzzer), cmake and ninja-build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD_DIR:-build/fuzz}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_keys fuzz_pause fuzz_field fuzz_resolve)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRO_FUZZ=ON -DGLIMRO_TESTS=OFF >/dev/null
cmake --build "$build" --target glimro_fuzzers

work="$(mktemp -d "${TMPDIR:-/tmp}/glimro-fuzz.XXXXXX")"
passed=0
failed=0
for t in "${targets[@]}"; do
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/found"
  cp -R "fuzz/corpus/$t/." "$dir/corpus/"
  echo "== $t: ${seconds} s from $(ls "$dir/corpus" | wc -l) seeds"
  # The corpus grows in the copy; the committed seeds stay as they are.
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$dir/found/" "$dir/corpus" >"$dir/log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$dir/log" || true
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$t FAILED; its log is $dir/log. The end of it:"
    grep -v -E '^#[0-9]+' "$dir/log" | tail -n 40
    for f in "$dir/found"/*; do
      [ -e "$f" ] || continue
      echo "input $f:"
      od -A x -t x1z -v "$f" | head -n 40
    done
  fi
done

echo "fuzz: $passed passed, $failed failed"
if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
else
  echo "inputs kept in $work"
  exit 1
fi
