#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs each for SECONDS (default 60), one after the other, on a corpus kept in
# build-fuzz/corpus/<target>, seeded from fuzz/seeds/<target>. Prints one line per target; exits
# non-zero when any target crashed, hung or ran out of memory. The input that did it is kept in
# build-fuzz/artifacts/<target>/ and the fuzzer's output in build-fuzz/logs/<target>.log.
#   tools/run-fuzzers.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

fuzzer_links() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp)
  if printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer - -o "$probe" >/dev/null 2>&1; then
    rm -f "$probe"
    return 0
  fi
  rm -f "$probe"
  return 1
}

# clang, and libFuzzer's runtime (libclang_rt.fuzzer, in libclang-rt-14-dev on Debian 12, which
# the libclang-rt-dev package brings in).
if ! fuzzer_links; then
  tools/install-deps.sh clang libclang-rt-dev
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DKEEPSAFE_FUZZ=ON -DKEEPSAFE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# The batch target makes its drive C: under TMPDIR: in memory when /dev/shm is there (it writes
# files all the time), and removed at the end even when a target was cut short.
mkdir -p "$build/logs"
scratch_parent=$PWD/$build
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/keepsafe-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
for source in fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  log=$build/logs/$name.log
  mkdir -p "$corpus" "$artifacts"
  dirs=("$corpus")
  [ -d "fuzz/seeds/$name" ] && dirs+=("fuzz/seeds/$name")
  status=0
  TMPDIR=$scratch "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$name: ok, ${runs:-?} runs, $(find "$corpus" -type f | wc -l) inputs in the corpus"
  else
    failed=1
    found=$(ls -t "$artifacts" 2>/dev/null | grep -E '^(crash|timeout|oom|leak)-' | head -n 1 || true)
    echo "$name: FAILED (exit $status) ${found:+with $artifacts/$found}; see $log"
  fi
done
exit "$failed"
