#!/usr/bin/env bash
# The closing line of a width (describe_run of scripts/korvanta.sh) says
# whether the build folder asked the kernel if it runs i386 programs or was
# told the answer (-DKORVANTA_I386_KERNEL=...), on made-up results.
# Usage: closing_lines_test.sh PATH/TO/scripts/korvanta.sh
set -u
script="${1:?usage: $0 scripts/korvanta.sh}"
# shellcheck disable=SC1090
source "$script"
results="$(mktemp -d)" || exit 1
trap 'rm -rf "$results"' EXIT
failures=0
printf '%s\n' "100% tests passed, 0 tests failed out of 3" > "$results/set.out"
: > "$results/set.log"

# expect MODE_FILE_TEXT WANTED NOT_WANTED: the line holds WANTED and not NOT_WANTED.
expect() {
  printf '%b' "$1" > "$results/mode.txt"
  local line
  line="$(describe_run "i386" "$results/mode.txt" set)"
  if [[ "$line" != *"$2"* ]] || { [ -n "$3" ] && [[ "$line" == *"$3"* ]]; }; then
    echo "FAILED: for mode file <$1> the line was: $line"
    failures=$((failures + 1))
  else
    echo "ok: $line"
  fi
}
expect 'mode=emulated\nemulator=/usr/bin/qemu-i386\ni386_kernel=no\ni386_kernel_how=forced\n' \
  "i386: emulated (qemu-i386), forced by -DKORVANTA_I386_KERNEL=no, not probed: 3 of 3 tests passed" ""
expect 'mode=native\nemulator=\ni386_kernel=yes\ni386_kernel_how=probed\n' "i386: native: 3 of 3 tests passed" "forced"
expect 'mode=native\nemulator=\ni386_kernel=yes\ni386_kernel_how=forced\n' \
  "i386: native, forced by -DKORVANTA_I386_KERNEL=yes, not probed:" ""
exit $((failures > 0))
