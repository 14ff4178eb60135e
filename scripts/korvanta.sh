#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   korvanta.sh run   install what is missing, build, start the program
#   korvanta.sh test  install what is missing, build both widths and a sanitizer
#                     build, run every test, say per width how it was tested
#   korvanta.sh build install what is missing, build both widths
# A second run only rebuilds what changed. Whether this kernel runs i386
# programs is probed at every configure of each build folder (a tiny i386
# program, cmake/I386Kernel.cmake), unless a folder was configured with the
# answer forced (-DKORVANTA_I386_KERNEL=no: the closing lines say so). Where it
# cannot, the i386 tests run under qemu-i386 and the live tests that need an
# i386 program of their own skip themselves with the reason.
set -euo pipefail
# What the builds make, and what the program writes when run from here, is
# writable by its owner only: the program trusts its plugin and manual only
# in a folder nobody else can change.
umask 022
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mode="${1:-test}"
jobs="$(nproc)"
started=$SECONDS

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=() pkg arch_needed=0
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg// /}"
    [ -z "$pkg" ] && continue
    if [[ "$pkg" == *:i386 ]]; then arch_needed=1; fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < packages.txt
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ $arch_needed = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$dir" -j "$jobs"
}

# Line tables only (-g1): enough for a backtrace, and the build takes about a
# fifth less time than with full debug information. A build to debug in is
# configured by hand (DEVELOPERS.md).
build64() {
  configure_and_build build \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
}
# The i386 and sanitizer builds are only tested, never debugged from here:
# little or no debug information, which saves a good part of their build
# time on a small machine.
build32() {
  configure_and_build build-i386 -DKORVANTA_GUI=OFF -DKORVANTA_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
    -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
    -DCMAKE_IGNORE_PREFIX_PATH=/usr/lib/x86_64-linux-gnu
}

# The Qt-free libraries and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer: any report ends the test program, so fails it.
sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
build_asan() {
  configure_and_build build-asan -DKORVANTA_GUI=OFF -DKORVANTA_BENCH=OFF -DKORVANTA_SANITIZED=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS=$sanitize_flags" "-DCMAKE_CXX_FLAGS=$sanitize_flags -Wno-maybe-uninitialized" \
    "-DCMAKE_EXE_LINKER_FLAGS=$sanitize_flags" "-DCMAKE_SHARED_LINKER_FLAGS=$sanitize_flags"
}

# LeakSanitizer stops the program's threads with ptrace; where a sandbox
# forbids that it cannot run at all, and only the leak check is left out.
asan_options() {
  local opts="abort_on_error=0:detect_leaks=1" probe=build-asan/tests/support/support_tests
  if ASAN_OPTIONS="$opts" "$probe" --gtest_filter=I386KernelAnswer.OnlyI386ProgramsAreI386 \
      2>&1 | grep -q "LeakSanitizer has encountered a fatal error"; then
    opts="abort_on_error=0:detect_leaks=0"
  fi
  echo "$opts"
}

# Wall-clock times of the test command's steps, for its closing lines.
timings=()
# timed NAME COMMAND...: runs the command, notes when it started and how long
# it took (minutes and seconds from the command's start).
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
timed() {
  local name="$1" from=$SECONDS rc=0; shift
  "$@" || rc=$?
  timings+=("$name: $(clock $((SECONDS - started))) at the end, took $(clock $((SECONDS - from)))")
  return $rc
}

# run_ctest NAME DIR [CTEST ARGS]: runs DIR's tests, keeps their summary in
# $results/NAME. The tests get a home of this run's own ($results/NAME.home,
# 0700; the XDG_*_HOME variables unset, so they follow it): what the programs
# they start keep there (the GUI library's QtProject.conf, its caches) stays
# out of the home of whoever runs the command, and goes with the results.
results=""
run_ctest() {
  local name="$1" dir="$2" rc=0
  shift 2
  echo "== $name tests"
  mkdir -m 700 "$results/$name.home" "$results/$name.runtime"
  # A runtime folder of the run's own too: without one the GUI library makes
  # runtime-USER in the temporary folder and leaves it there.
  (cd "$dir" && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$results/$name.home" \
    XDG_RUNTIME_DIR="$results/$name.runtime" ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$results/$name.out" || rc=1
  cp "$dir/Testing/Temporary/LastTest.log" "$results/$name.log" 2>/dev/null || true
  return $rc
}

# shard_counts LOG: over the tests of LOG that ran a test program's shard,
# "<tests> <failed> <skipped> <shards> <failed shards>" as the programs
# counted them; a shard that failed with no failed test of its own (a crash,
# a leak report at its end, a timeout) counts as one more test, failed.
shard_counts() {
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { shard = ($3 ~ /\.shard[0-9]+of[0-9]+$/); if (shard) { n++; own = 0 } next }
    !shard { next }
    /^\[==========\] [0-9]+ tests? from .* ran\./ { total += $2 }
    /^\[  SKIPPED \] [0-9]+ tests?, listed below:/ { skipped += $4 }
    /^\[  FAILED  \] [0-9]+ tests?, listed below:/ { failed += $4; own = $4 }
    /^Test Failed/ { nf++; if (!own) { failed++; total++ } }
    END { printf "%d %d %d %d %d\n", total, failed, skipped, n, nf }' "$1" 2>/dev/null || echo "0 0 0 0 0"
}

# shard_failures LOG: the failed tests of the shards in LOG, and the shards
# that failed without naming one.
shard_failures() {
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { shard = ($3 ~ /\.shard[0-9]+of[0-9]+$/); name = $3; own = 0; next }
    !shard { next }
    /^\[  FAILED  \] [^ ]+$/ { print "  failed: " $4; own = 1 }
    /^Test Failed/ && !own { print "  failed: " name " (the program failed as a whole: see its output)" }' "$1" 2>/dev/null
}

# describe_run NAME MODE_FILE SET...: the closing line of one width, e.g.
#   i386: emulated (qemu-i386): 301 of 339 tests passed, 38 skipped: this kernel cannot run i386 programs
# and where the build folder was told the answer rather than asking the kernel
#   i386: emulated (qemu-i386), forced by -DKORVANTA_I386_KERNEL=no, not probed: 301 of 339 tests ...
# MODE_FILE is the build's korvanta_test_mode.txt; each SET names a run of
# run_ctest: what ctest printed ($results/SET.out) and its LastTest.log (the
# output of every test, where the skip reasons are). Where a test program ran
# in shards, its tests are counted from what the program printed.
describe_run() {
  local name="$1" mode_file="$2" mode emulator kernel forced total=0 failed=0 skipped=0 no_i386=0 ran=0 other how set n
  local g_total g_failed g_skipped shards shards_failed
  shift 2
  mode="$(sed -n 's/^mode=//p' "$mode_file" 2>/dev/null)"
  emulator="$(sed -n 's/^emulator=//p' "$mode_file" 2>/dev/null)"
  kernel="$(sed -n 's/^i386_kernel=//p' "$mode_file" 2>/dev/null)"
  forced="$(sed -n 's/^i386_kernel_how=forced$/forced/p' "$mode_file" 2>/dev/null)"
  for set in "$@"; do
    n="$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$results/$set.out" 2>/dev/null | tail -1)"
    [ -z "$n" ] && continue
    ran=1
    # Not a process substitution: a system without /dev/fd (a bare virtual
    # machine's) has none.
    read -r g_total g_failed g_skipped shards shards_failed <<< "$(shard_counts "$results/$set.log")"
    total=$((total + n - shards + g_total))
    n="$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$results/$set.out" | tail -1)"
    failed=$((failed + ${n:-0} - shards_failed + g_failed))
    skipped=$((skipped + g_skipped + $(grep -c '(Skipped)$' "$results/$set.out" || true)))
    no_i386=$((no_i386 + $(grep -c '^this kernel cannot run i386 programs' "$results/$set.log" 2>/dev/null || true)))
  done
  other=$((skipped - no_i386))
  if [ "$mode" = emulated ]; then how="emulated ($(basename "$emulator"))"; else how="native"; fi
  [ -n "$forced" ] && how+=", forced by -DKORVANTA_I386_KERNEL=$kernel, not probed"
  if [ $ran = 0 ]; then echo "$name: $how: the tests did not run"; return; fi
  local line="$name: $how: $((total - failed - skipped)) of $total tests passed"
  [ "$failed" -gt 0 ] && line+=", $failed FAILED"
  [ "$no_i386" -gt 0 ] && line+=", $no_i386 live tests skipped: this kernel cannot run i386 programs"
  [ "$other" -gt 0 ] && line+=", $other skipped for other reasons (see the test output)"
  echo "$line"
  # The names of the failed tests, so the closing lines alone say what to look at.
  for set in "$@"; do
    sed -n '/^The following tests FAILED:/,/^[^[:space:]]/{/^[[:space:]]/s/^[[:space:]]*/  failed: /p}' "$results/$set.out" 2>/dev/null |
      grep -v '\.shard[0-9]*of[0-9]* ' || true
    shard_failures "$results/$set.log"
  done
}

# The x86-64 unit tests (not the desktop ones) once more as a user without
# rights, when the command runs as root: a test that passes only for root
# fails here, on the machine where it was written. The user is 65534, with a
# home and a working folder of its own, made here and removed after, in a
# folder of root's it can pass through but not list or write (0711): in the
# temporary folder, or in /tmp where that is closed to the user (a private
# TMPDIR, as pam_tmpdir makes it). Each test program
# (build/unit_programs/NAME.txt: its path, the desktop tests it leaves out,
# its environment) runs whole in four shards, outside CTest, whose discovery
# and logs write into the build folder; the shards' logs are root's, in a
# folder of the command's own results (0700), so no other user can foresee,
# plant or read a name root opens. Where the checkout is closed to that user,
# the programs run from a copy of the tree it can read.
# Writes $results/unprivileged.out (each shard's output) and
# $results/unprivileged.line (the closing line, and the failed tests).
# Sourced, the script only defines its functions, so a test can run this pass
# alone: tests/scripts/unprivileged_pass_test.sh.
unprivileged_user=65534
unprivileged_dirs=()
run_unprivileged() {
  local line="x86-64 as user $unprivileged_user (unit tests, not the desktop)"
  local uid=$unprivileged_user gid base="" place home work logs tree copy="" manifest prog exclude envs rc=0
  : > "$results/unprivileged.out"
  if [ "$(id -u)" != 0 ]; then
    echo "$line: not run: the command runs as user $(id -u), not root; the tests above ran without root's rights" \
      > "$results/unprivileged.line"
    return 0
  fi
  if ! command -v setpriv >/dev/null || ! gid="$(getent passwd "$uid" | cut -d: -f4)" || [ -z "$gid" ]; then
    echo "$line: not run: this machine has no user $uid or no setpriv (util-linux)" > "$results/unprivileged.line"
    return 0
  fi
  as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
  for place in "${TMPDIR:-/tmp}" /tmp; do
    as_user test -x "$place" 2>/dev/null || continue
    base="$(mktemp -d "$place/korv-unprivileged.XXXXXXXX")" && break
  done
  if [ -z "$base" ]; then
    echo "$line: not run: no temporary folder is open to user $uid (${TMPDIR:-/tmp}, /tmp)" > "$results/unprivileged.line"
    return 0
  fi
  unprivileged_dirs+=("$base")
  chmod 711 "$base"
  home="$base/home"; work="$base/work"
  mkdir -m 700 "$home" "$work"
  chown "$uid:$gid" "$home" "$work"
  logs="$results/unprivileged-logs"
  rm -rf "$logs"; mkdir -m 700 "$logs"
  tree="$here"
  if ! as_user test -x "$here/build/tests/core/core_tests" -a -r "$here/data/Plugin/english.lng"; then
    # A folder on the checkout's path is closed to others: a copy they can read.
    copy="$base/tree"; mkdir -m 755 "$copy"
    tar -C "$here" -cf - --exclude=CMakeFiles --exclude=Testing --exclude='*.o' build data tests/table/fixtures \
      $( [ -f "$here/build-i386/tests/target/korv_target" ] && echo build-i386/tests/target/korv_target ) | tar -C "$copy" -xf -
    tree="$copy"
  fi
  local list=()
  for manifest in "$here"/build/unit_programs/*.txt; do
    [ -f "$manifest" ] || continue
    prog="$(sed -n 's/^program=//p' "$manifest")"; prog="$tree${prog#"$here"}"
    exclude="$(sed -n 's/^exclude=//p' "$manifest")"
    envs="$(sed -n 's/^env=//p' "$manifest" | sed "s|$here/|$tree/|g" | tr '\n' ' ')"
    for shard in 0 1 2 3; do list+=("$prog|${exclude:+-$exclude}|$envs|$shard"); done
  done
  run_one() {
    local prog filter envs shard log status=0
    IFS='|' read -r prog filter envs shard <<< "$1"
    log="$logs/$(basename "$prog").$shard.log"
    # shellcheck disable=SC2086
    (cd "$work" && as_user env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
       ${copy:+KORVANTA_TREE=$here KORVANTA_TREE_COPY=$copy} $envs \
       GTEST_TOTAL_SHARDS=4 GTEST_SHARD_INDEX="$shard" GTEST_COLOR=no \
       timeout 1800 "$prog" ${filter:+--gtest_filter=$filter}) > "$log" 2>&1 || status=$?
    if [ $status != 0 ]; then
      # A shard that failed without naming a failed test: a crash, a timeout.
      grep -q '^\[  FAILED  \] [0-9]* tests\?, listed below:' "$log" ||
        echo "[ PROGRAM FAILED ] $(basename "$prog") shard $((shard + 1)) of 4 (exit status $status)" >> "$log"
      mv "$log" "$log.failed"
    fi
  }
  local i running=0
  for i in "${list[@]}"; do
    run_one "$i" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait || true
  cat "$logs"/*.log* > "$results/unprivileged.out" 2>/dev/null || true
  # The output of the shards that failed, for the command's own output.
  cat "$logs"/*.log.failed > "$results/unprivileged.failed" 2>/dev/null || true
  rm -rf "$logs"
  # gtest's own counts, as the sharded builds' closing lines count them.
  local counts total failed skipped programs_failed
  counts="$(awk '
    /^\[==========\] [0-9]+ tests? from .* ran\./ { t += $2 }
    /^\[  SKIPPED \] [0-9]+ tests?, listed below:/ { s += $4 }
    /^\[  FAILED  \] [0-9]+ tests?, listed below:/ { f += $4 }
    /^\[ PROGRAM FAILED \]/ { p++ }
    END { printf "%d %d %d %d\n", t, f, s, p }' "$results/unprivileged.out")"
  read -r total failed skipped programs_failed <<< "$counts"
  line+=": $((total - failed - skipped)) of $total tests passed"
  [ "$failed" -gt 0 ] && line+=", $failed FAILED"
  [ "$skipped" -gt 0 ] && line+=", $skipped skipped (see the test output)"
  [ -n "$copy" ] && line+=" (from a copy of the tree: the checkout is closed to that user)"
  {
    echo "$line"
    grep -E '^\[  FAILED  \] [^ ]+$' "$results/unprivileged.out" | sed 's/^\[  FAILED  \] /  failed: /' | sort -u
    grep '^\[ PROGRAM FAILED \]' "$results/unprivileged.out" | sed 's/^\[ PROGRAM FAILED \] /  failed as a whole: /'
  } > "$results/unprivileged.line"
  [ "$failed" -eq 0 ] && [ "$programs_failed" -eq 0 ] || rc=1
  [ "$total" -gt 0 ] || rc=1
  return $rc
}

# The whole test command. The desktop tests (label "desktop": the real program
# on an X server of their own) mostly wait for windows and input, so they run
# as soon as the x86-64 build is done, in a run of their own, one at a time,
# while the other two builds go on beside them at the lowest priority: the
# desktop keeps the processor whenever it wants it, and its waits cost the
# command nothing. The other test sets run after both, at normal priority
# (some tests check priorities from nice 0). The builds yield only while the
# desktop tests run: once those are done, the builds get the command's own
# priority back (where the system lets a process raise it again: as root), or
# a busy machine starves them for hours.
own_nice="$(nice)"
niced() {
  (
    echo "$BASHPID" > "$results/builds.pid"
    [ -e "$results/desktop.done" ] || renice -n 19 -p $BASHPID >/dev/null
    # Looked at again: the desktop tests may have ended after the first look.
    if [ -e "$results/desktop.done" ]; then renice -n "$own_nice" -p $BASHPID >/dev/null 2>&1 || true; fi
    local rc=0
    "$@" || rc=$?
    # Gone with the build, so that no later process gets the number.
    rm -f "$results/builds.pid"
    exit $rc
  )
}
# Back to the command's priority: the build under way and all it started.
unnice_builds() {
  local pids=() i=0 top
  top="$(cat "$results/builds.pid" 2>/dev/null)" || return 0
  pids=("$top")
  while [ $i -lt ${#pids[@]} ]; do
    # shellcheck disable=SC2207
    pids+=($(ps -o pid= --ppid "${pids[$i]}" 2>/dev/null || true))
    i=$((i + 1))
  done
  renice -n "$own_nice" -p "${pids[@]}" >/dev/null 2>&1 || true
}
run_test_command() {
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  results="$(mktemp -d)"
  # Gone also when a build ends the command early.
  trap 'rm -rf "$results" "${unprivileged_dirs[@]}"' EXIT
  local status=0 asan_opts desktop_pid built32=1 built_asan=1
  timed "x86-64 build" build64
  (
    from=$SECONDS
    run_ctest desktop build/tests -L desktop -j 1 >/dev/null 2>&1 || echo failed > "$results/desktop.failed"
    echo "$(clock $((SECONDS - started))) at the end, took $(clock $((SECONDS - from)))" > "$results/desktop.time"
    : > "$results/desktop.done"
    unnice_builds
  ) &
  desktop_pid=$!
  timed "i386 build" niced build32 || { status=1; built32=0; }
  timed "sanitizer build" niced build_asan || { status=1; built_asan=0; }
  timed "desktop tests done" wait "$desktop_pid" || true
  echo "== desktop tests (run beside the builds since the x86-64 build was done)"
  cat "$results/desktop.out" 2>/dev/null || echo "(no output)"
  [ -f "$results/desktop.failed" ] && status=1
  timings+=("  (the desktop tests themselves: $(cat "$results/desktop.time" 2>/dev/null))")
  timed "x86-64 tests (not the desktop)" run_ctest x86-64 build -LE desktop || status=1
  echo "== x86-64 tests as user $unprivileged_user (not the desktop)"
  timed "x86-64 tests as user $unprivileged_user" run_unprivileged || status=1
  cat "$results/unprivileged.failed" 2>/dev/null || true
  if [ $built32 = 1 ]; then timed "i386 tests" run_ctest i386 build-i386 || status=1; fi
  if [ $built_asan = 1 ]; then
    asan_opts="$(asan_options)"
    ASAN_OPTIONS="$asan_opts" UBSAN_OPTIONS="print_stacktrace=1" timed "sanitizer tests" \
      run_ctest sanitizers build-asan || status=1
  fi
  echo "== How each width was tested"
  describe_run "x86-64" build/korvanta_test_mode.txt x86-64 desktop
  cat "$results/unprivileged.line" 2>/dev/null || echo "x86-64 as user $unprivileged_user: the tests did not run"
  describe_run "i386" build-i386/korvanta_test_mode.txt i386
  describe_run "x86-64 ASan+UBSan (Qt-free libraries)" build-asan/korvanta_test_mode.txt sanitizers
  case "${asan_opts:-}" in *detect_leaks=0*) echo "  (leak checks left out: LeakSanitizer cannot run here)";; esac
  echo "== Where the time went ($jobs cores)"
  printf '  %s\n' "${timings[@]}"
  return $status
}

# Sourced (by a test of one of the functions above): nothing is installed,
# built or run.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then return 0; fi

install_packages
case "$mode" in
  run)
    build64
    exec build/bin/korvanta "${@:2}"
    ;;
  build)
    build64; build32
    ;;
  test)
    run_test_command
    ;;
  *)
    echo "usage: $0 run|test|build" >&2; exit 2
    ;;
esac
