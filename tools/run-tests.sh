#!/usr/bin/env bash
# Builds KeepSafe with warnings as errors and runs the whole test suite twice: on the ordinary
# build, and on a build with AddressSanitizer and UndefinedBehaviorSanitizer. Then, as root, the
# Debian package is built, held to lintian and tried installed (tools/check-deb.sh), and each fuzz
# target runs a few seconds (tools/run-fuzzers.sh 5), so that none of them rots. CI runs this.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

echo "== build and tests"
cmake -S . -B build -DKEEPSAFE_WERROR=ON -DKEEPSAFE_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
# The benchmark's own program is built too, so that it keeps up with the code it drives.
cmake --build build -j"$jobs" --target keepsafe_mover_bench
ctest --test-dir build --no-tests=error --output-on-failure -j"$jobs"

echo "== build and tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DKEEPSAFE_WERROR=ON -DKEEPSAFE_SANITIZE=ON -DKEEPSAFE_TESTS=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
# faketime is preloaded ahead of the sanitizer runtime in the end-to-end tests.
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --no-tests=error --output-on-failure -j"$jobs"

echo "== the fuzz targets, 5 s each"
tools/run-fuzzers.sh 5

# As root only: it installs the package (and says so, failing, otherwise).
echo "== the Debian package"
tools/check-deb.sh
