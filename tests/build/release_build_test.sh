#!/usr/bin/env bash
# The Release build users make: warnings are errors only with KEVO_WERROR=ON, and with it the
# sources that GCC 12 reports falsely at -O3 still compile.
# Usage: release_build_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
src="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
configure() {
  cmake -S "$src" -B "$tmp/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$2" -DCMAKE_CXX_COMPILER="$3" "${@:4}" >"$tmp/$1.log" 2>&1 ||
    { cat "$tmp/$1.log"; exit 1; }
}
configure off "$2" "$3"
configure on "$2" "$3" -DKEVO_WERROR=ON

# Without the option no command treats warnings as errors; with it every one does.
if grep -q -- '-Werror' "$tmp/off/compile_commands.json"; then
  echo "FAIL: -Werror in a build without KEVO_WERROR"; exit 1
fi
total="$(grep -c '"command"' "$tmp/on/compile_commands.json")"
strict="$(grep '"command"' "$tmp/on/compile_commands.json" | grep -c -- '-Werror' || true)"
if [ "$total" -eq 0 ] || [ "$strict" -ne "$total" ]; then
  echo "FAIL: $strict of $total commands with -Werror under KEVO_WERROR=ON"; exit 1
fi
grep -q -- '-Wall -Wextra' "$tmp/off/compile_commands.json" || { echo "FAIL: no -Wall -Wextra"; exit 1; }

# Sources on which GCC 12 at -O3 reports -Wrestrict and -Wmaybe-uninitialized falsely
# compile with warnings as errors.
objects=(output/CMakeFiles/kevo_output.dir/Hpgl.cpp.o
         tests/Hardcopy/CMakeFiles/kevo_Hardcopy_tests.dir/printer_test.cpp.o
         tests/print/CMakeFiles/kevo_print_tests.dir/cups_test.cpp.o)
if ! ninja -C "$tmp/on" -j 2 "${objects[@]}" >"$tmp/build.log" 2>&1; then
  grep -E 'error|warning' "$tmp/build.log" | head -20
  echo "FAIL: the Release build with KEVO_WERROR=ON does not compile"; exit 1
fi
echo "ok: $total commands, warnings as errors only with KEVO_WERROR"
