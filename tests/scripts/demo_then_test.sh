#!/usr/bin/env bash
# The README's two commands in its order, in one build folder: scripts/demo
# (headless; it leaves all three programs built) first, then the build of
# scripts/test, which must find tests; then the demo again on the folder the
# tests configured.
set -euo pipefail
root=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
export BUILD_DIR=$build DEMO_HEADLESS=1 TMPDIR=$build
"$root/scripts/demo" > "$build/demo1.txt" 2>&1 || { cat "$build/demo1.txt"; echo "first demo failed"; exit 1; }
grep -q '^MEASURE_BUILD_TESTS:BOOL=ON$' "$build/CMakeCache.txt" || { echo "scripts/demo turned the tests off"; exit 1; }
# The README runs the viewer next.
for program in measure kolvex measure-viewer; do
    [ -x "$build/bin/$program" ] || { echo "scripts/demo did not build $program"; exit 1; }
done
# What scripts/test configures; building every test is the suite's own job,
# so only the configuration is done here, and the listed tests are counted.
cmake -S "$root" -B "$build" -G Ninja -DMEASURE_BUILD_TESTS=ON >/dev/null
count=$(cd "$build" && ctest -N | sed -n 's/^Total Tests: //p')
if [ "${count:-0}" -eq 0 ]; then echo "no tests after scripts/demo"; exit 1; fi
"$root/scripts/demo" > "$build/demo2.txt" 2>&1 || { cat "$build/demo2.txt"; echo "demo after the tests failed"; exit 1; }
grep -q "measure ended with status 0" "$build/demo2.txt" || { cat "$build/demo2.txt"; exit 1; }
echo "demo and tests share $build: $count tests"
