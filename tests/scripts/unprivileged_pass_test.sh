#!/usr/bin/env bash
# The test command's pass as user 65534 (run_unprivileged of
# scripts/korvanta.sh), run alone on a stand-in test program, as root:
#  - with TMPDIR a sticky folder open to all, while that user keeps planting
#    links (to a file of root's) and plain files (forged test output) at every
#    name beside the folders made there that the shards' logs could take,
#    the pass changes nothing outside its own folders, reads and prints
#    nothing planted, and its closing line counts only the real shards;
#  - with TMPDIR a private folder of root's (pam_tmpdir), the pass still runs.
# Usage: unprivileged_pass_test.sh PATH/TO/scripts/korvanta.sh
# Exit status 77 (skipped) where it cannot run, with the reason.
set -u
script="${1:?usage: $0 scripts/korvanta.sh}"
script="$(cd "$(dirname "$script")" && pwd)/$(basename "$script")"
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root: the pass runs only when the test command runs as root"
command -v setpriv >/dev/null || skip "no setpriv (util-linux) on this machine"
user=65534
gid="$(getent passwd "$user" | cut -d: -f4)"
[ -n "$gid" ] || skip "this machine has no user $user"
as_user() { setpriv --reuid="$user" --regid="$gid" --clear-groups -- "$@"; }

# Folders of the test's own: root's (results, the stand-in tree closed to the
# user, the files the links point at), and one the user can reach, which
# holds the sticky folder it plants in.
own="" top="" planter="" failures=0
cleanup() {
  [ -n "$planter" ] && { kill "$planter" 2>/dev/null; wait "$planter" 2>/dev/null; }
  # The pass's own folders, also those of a pass that was broken off.
  [ -n "$own" ] && cat "$own"/made-* 2>/dev/null | while read -r d; do [ -n "$d" ] && rm -rf "$d"; done
  rm -rf "$own" "$top"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
own="$(mktemp -d)" || exit 1
for place in "${TMPDIR:-/tmp}" /tmp; do
  as_user test -x "$place" 2>/dev/null || continue
  top="$(mktemp -d "$place/korv-plant-test.XXXXXXXX")" && break
done
[ -n "$top" ] || skip "no temporary folder is open to user $user"
chmod 755 "$top"
shared="$top/tmp"; mkdir "$shared"; chmod 1777 "$shared"
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

secret_text="root's own, not for user $user: $RANDOM$RANDOM"
printf '%s\n' "$secret_text" > "$own/secret"
printf 'a file of root'"'"'s that stays as it is\n' > "$own/canary"
chmod 600 "$own/secret" "$own/canary"
cp -p "$own/canary" "$own/canary.expected"

# What the user plants beside a folder D: links at the names of the shards'
# logs, a plain file at another of them, and at other names the logs' old
# pattern would take (D.*.log*), a link to root's secret and forged output.
cat > "$top/plant.sh" <<'EOF'
# What is there already is not planted again: the planter starts no process
# while nothing changes.
plant() {
  local d="$1" s
  for s in 0 1 2; do [ -L "$d.fake_tests.$s.log" ] || ln -s "$KORV_CANARY" "$d.fake_tests.$s.log" 2>/dev/null; done
  [ -e "$d.fake_tests.3.log" ] || [ -L "$d.fake_tests.3.log" ] ||
    echo "planted by user 65534" > "$d.fake_tests.3.log" 2>/dev/null
  [ -L "$d.secret.log.failed" ] || ln -s "$KORV_SECRET" "$d.secret.log.failed" 2>/dev/null
  [ -L "$d.secret.log" ] || ln -s "$KORV_SECRET" "$d.secret.log" 2>/dev/null
  [ -e "$d.forged.log" ] ||
    printf '%s\n' "[==========] 3 tests from 1 test suite ran. (1 ms total)" "[  FAILED  ] 3 tests, listed below:" \
      "[  FAILED  ] Forged.ByAnotherUser" > "$d.forged.log" 2>/dev/null
  true
}
# Beside every folder in the shared folder, and beside the folders named.
plant_all() {
  local d
  for d in "$KORV_PLANT_IN"/*/ "$@"; do [ -d "$d" ] && plant "${d%/}"; done
  true
}
EOF
chmod 644 "$top/plant.sh"

# The stand-in tree: one test program in four shards of two tests each. It
# runs as the user, so it plants too, before it prints: with one shard at a
# time, for the shards after it before they start.
tree="$own/tree"
mkdir -p "$tree/build/unit_programs" "$tree/build/tests/fake" "$tree/data/Plugin" "$tree/tests/table/fixtures"
: > "$tree/data/Plugin/english.lng"
cat > "$tree/build/tests/fake/fake_tests" <<'EOF'
#!/usr/bin/env bash
. "$KORV_PLANT_SCRIPT" && plant_all "$PWD"
echo "[==========] Running 2 tests from 1 test suite."
echo "[==========] 2 tests from 1 test suite ran. (1 ms total)"
echo "[  PASSED  ] 2 tests."
EOF
chmod 755 "$tree/build/tests/fake/fake_tests"
printf '%s\n' "program=$tree/build/tests/fake/fake_tests" "env=KORV_PLANT_SCRIPT=$top/plant.sh" \
  "env=KORV_PLANT_IN=$shared" "env=KORV_CANARY=$own/canary" "env=KORV_SECRET=$own/secret" \
  > "$tree/build/unit_programs/fake_tests.txt"

# shellcheck source=/dev/null
. "$script" || exit 1
set +e
# The pass's own variables: the tree it runs from, one shard at a time.
# shellcheck disable=SC2034
here="$tree"
# shellcheck disable=SC2034
jobs=1
expected="x86-64 as user $user (unit tests, not the desktop): 8 of 8 tests passed"
expected+=" (from a copy of the tree: the checkout is closed to that user)"

# One run of the pass with TMPDIR set to $1; its results in $own/results-$2.
run_pass() {
  results="$own/results-$2"
  mkdir -m 700 "$results"
  # In a subshell of its own: the pass waits for all its children, which
  # the planter is not. The folders it made to be removed are written out.
  (
    trap 'printf "%s\n" "${unprivileged_dirs[@]}" > "$own/made-$2"' EXIT
    trap 'exit 1' INT TERM HUP
    TMPDIR="$1" run_unprivileged
  ) > "$results/said" 2>&1
  local rc=$?
  mapfile -t unprivileged_dirs < "$own/made-$2"
  [ $rc = 0 ] || fail "$2: the pass failed (status $rc): $(cat "$results/unprivileged.line" 2>/dev/null)"
  [ "$(cat "$results/unprivileged.line" 2>/dev/null)" = "$expected" ] ||
    fail "$2: the closing line is not the real shards' alone: $(cat "$results/unprivileged.line" 2>/dev/null)"
  if grep -rlF -e "$secret_text" -e "Forged.ByAnotherUser" "$results"; then
    fail "$2: the pass read or printed what user $user planted (in the files above)"
  fi
  cmp -s "$own/canary" "$own/canary.expected" || fail "$2: root's file behind a planted link was written"
  # Its own folders go with the command.
  rm -rf "${unprivileged_dirs[@]}"; unprivileged_dirs=()
}

# 1. A sticky TMPDIR open to all, the user planting all the while.
# Started as one process (setpriv, env and bash each exec the next), so that
# its pid is the planter's own.
setpriv --reuid="$user" --regid="$gid" --clear-groups -- \
  env KORV_PLANT_IN="$shared" KORV_CANARY="$own/canary" KORV_SECRET="$own/secret" HOME=/nonexistent \
  bash -c '. "$1"; while :; do plant_all; sleep 0.02; done' planter "$top/plant.sh" &
planter=$!
run_pass "$shared" shared
kill "$planter"; wait "$planter" 2>/dev/null; planter=""
# What was planted is as it was planted, and root left nothing there.
for f in "$shared"/*.fake_tests.3.log; do
  [ -e "$f" ] || continue
  [ "$(cat "$f")" = "planted by user 65534" ] || fail "a plain file planted at $f was written"
done
for f in "$shared"/*.forged.log; do
  [ -e "$f" ] || continue
  grep -q "Forged.ByAnotherUser" "$f" || fail "a plain file planted at $f was changed"
done
leftover="$(find "$shared" -mindepth 1 ! -user "$user" -print)"
[ -z "$leftover" ] || fail "root left this in the shared folder: $leftover"
planted="$(find "$shared" -mindepth 1 -maxdepth 1 -name '*.log*' | wc -l)"
[ "$planted" -gt 0 ] || fail "the user planted nothing: the test did not test"

# 2. A private TMPDIR of root's, closed to the user.
mkdir -m 700 "$own/private"
run_pass "$own/private" private
[ -z "$(ls -A "$own/private")" ] || fail "the pass left this in the private TMPDIR: $(ls -A "$own/private")"

if [ $failures -gt 0 ]; then
  for r in "$own"/results-*; do echo "== what the pass said in $(basename "$r")"; cat "$r/said" "$r/unprivileged.out" 2>/dev/null; done
  exit 1
fi
echo "passed: the pass kept to its own folders, with a sticky and with a private TMPDIR"
