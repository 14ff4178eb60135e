#!/usr/bin/env bash
# Builds and runs the libFuzzer harnesses of tools/fuzz by hand (never in CI).
#   fuzz.sh build                    configure build-fuzz with clang and build them
#   fuzz.sh run NAME [SECONDS]       run one harness (default 240 s), one job
#   fuzz.sh all [SECONDS]            every harness in turn
#   fuzz.sh list                     the harnesses' names
# The corpus grows in build-fuzz/corpus/NAME, started from seeds this script
# writes; a crash leaves crash-* in build-fuzz/runs/NAME. Every crash becomes
# a test in tests/table/ with the input's bytes (tools/fuzz/README.md).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
out=build-fuzz
harnesses=(fuzz_binary_list fuzz_gamehack fuzz_structure_file fuzz_structure_text fuzz_type_code fuzz_hotkey_spec fuzz_table_text
  fuzz_table_file)
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"

build() {
  command -v clang++ >/dev/null || { echo "clang++ is missing (packages.txt: clang, libclang-rt-14-dev)"; exit 1; }
  if [ ! -f "$out/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVANTA_FUZZ=ON -DKORVANTA_GUI=OFF -DKORVANTA_BENCH=OFF -DKORVANTA_I386_KERNEL=unknown \
      "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=" \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO="
  fi
  cmake --build "$out" --target korv_fuzz -j "${FUZZ_BUILD_JOBS:-3}"
}

# Small valid inputs of each format, written from their layouts.
seed() {
  local name="$1" dir="$out/seeds/$1"
  rm -rf "$dir"; mkdir -p "$dir"
  case "$name" in
    fuzz_binary_list)
      # Records of 50 bytes: name length, 44 name bytes, address, old type code.
      local mark='\x0dKorvanta List%31s\x00\x00\x00\x00\x01'
      printf "$mark" '' >"$dir/mark"
      { printf "$mark" ''; printf '\x04Gold%40s\x00\x10\x40\x00\x03' ''
        printf '\x02hp%42s\x10\x20\x30\x40\x0c' ''; } >"$dir/two"
      ;;
    fuzz_gamehack)
      printf 'GameHack table on\x00\x10\x40\x00\x34\x04Gold\x00\x00\xee\xee\xee\xee\x08\x00\x40\x00d\x02hp\x01\x00%s\xee\xee\xee\xee' \
        '12345678' >"$dir/two"
      printf '\x03on\x00\x10\x40\x00\x31\x01a\x00\x00\xee\xee\xee\xee\x00\x00\x00\x00f\x00\x01\x00abcd\xee\xee\xee\xee' >"$dir/companion"
      ;;
    fuzz_structure_file | fuzz_structure_text)
      printf '"ni4","Health","x"\r\n"nt20,3","Name","y"\r\n"e8","gap","z"\r\n' | iconv -f UTF-8 -t UTF-16LE >"$dir/plain"
      { printf '\xff\xfe'; printf '"rf8","Speed","a"\n\n"ni2","after","b"\n' | iconv -f UTF-8 -t UTF-16LE; } >"$dir/bom"
      ;;
    fuzz_type_code)
      local i=0 code
      for code in ni4 ri2 nf8 rf10 nt20,3 ns5,2 np7 nc3 e8 ne8 ni3 nx; do
        printf '%s' "$code" >"$dir/$((i++))"
      done
      ;;
    fuzz_hotkey_spec)
      printf '%s' '112;2;113;0;114;0;115;0;116;0;117;0;5;6;-1;+2' >"$dir/semicolons"
      printf '%s' '@112,2,113,0,114,0,1;5,x' >"$dir/commas"
      printf '%s' '112;2;113;0;5;-5' >"$dir/short"
      ;;
    fuzz_table_text)
      # The kept text tables, written by the table's own writer (8-bit,
      # UTF-16, compressed).
      cp tests/table/fixtures/*.kvq "$dir/"
      ;;
    fuzz_table_file)
      # A mode byte before the file: load, merge, language merge; 4 also
      # applies damaged files, 8 takes the stored values.
      local f m
      for f in tests/table/fixtures/*.kvq; do
        for m in 00 01 02 0c 0d 0e; do
          { printf "\\x$m"; cat "$f"; } >"$dir/$m-$(basename "$f")"
        done
      done
      ;;
  esac
}

run() {
  local name="$1" seconds="${2:-240}"
  [ -x "$out/tools/fuzz/$name" ] || build
  seed "$name"
  mkdir -p "$out/corpus/$name" "$out/runs/$name"
  local log="$out/runs/$name/run.log"
  # -jobs=1: one fuzzing process beside the shared machine's other work.
  (cd "$out/runs/$name" && "../../tools/fuzz/$name" -jobs=1 -workers=1 -max_total_time="$seconds" \
     -max_len=4096 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
     "../../corpus/$name" "../../seeds/$name") || true
  # With -jobs the fuzzer's own output goes to fuzz-0.log.
  cp "$out/runs/$name/fuzz-0.log" "$log" 2>/dev/null || true
  local execs time crashes
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  time="$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | tail -1 || true)"
  crashes="$(find "$out/runs/$name" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)"
  echo "$name: ${seconds}s asked, executions ${execs:-?} (${time:-no summary}), corpus $(ls "$out/corpus/$name" | wc -l) files, findings $crashes"
}

case "${1:-}" in
  build) build ;;
  run) [ $# -ge 2 ] || { echo "usage: $0 run NAME [SECONDS]"; exit 2; }; run "$2" "${3:-240}" ;;
  all) build; for h in "${harnesses[@]}"; do run "$h" "${2:-240}"; done ;;
  list) printf '%s\n' "${harnesses[@]}" ;;
  *) sed -n '2,9p' "$0"; exit 2 ;;
esac
