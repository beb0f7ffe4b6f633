#!/usr/bin/env bash
# The fuzz programs of the native readers (tests/fuzz, the font file's and
# the font pack's): every seed of tests/fuzz/corpus/<reader>/ and every
# kept regression input run once through its program under the
# sanitizers, a few seconds in all.
#
# BRELVO_FUZZ=1 fuzzes each program for BRELVO_FUZZ_SECONDS (default 600)
# first, and runs the JavaScript readers' properties for as long, two at a
# time (BRELVO_FUZZ_PARALLEL). The JavaScript properties' few runs of every
# test run belong to the geometry and page suites. What a run
# finds is left in build/fuzz/<reader>/ (crash-*, leak-*, timeout-*), with
# the corpus it grew; keep a finding in tests/fuzz/regressions/<reader>/
# once it is mended. BRELVO_FUZZ_ONLY names one reader.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The programs: those of tests/fuzz, the font file's (tests/fonts) and the
# font pack's (tests/storage), wherever the build put them below the
# sanitizer build's tests folder.
bin="${BRELVO_FUZZ_BIN:-$PWD/build/asan/tests}"
declare -A program_of=()
while IFS= read -r -d '' program; do
  name="$(basename "$program")"
  program_of["${name#fuzz_}"]="$program"
done < <(find "$bin" -type f -name 'fuzz_*' -perm -u+x -print0 2>/dev/null)
if [ "${#program_of[@]}" = 0 ]; then
  echo "fuzz: no fuzz programs below $bin (scripts/build asan builds them)" >&2
  exit 1
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

readers=()
while IFS= read -r reader; do
  [ -d "tests/fuzz/corpus/$reader" ] || continue
  [ -z "${BRELVO_FUZZ_ONLY:-}" ] || [ "$BRELVO_FUZZ_ONLY" = "$reader" ] || continue
  readers+=("$reader")
done < <(printf '%s\n' "${!program_of[@]}" | sort)
# The JavaScript readers: their property runs (fast-check over the same
# kind of seed corpus), each run of a reader's properties sharing its time.
# reader, number of properties, runner, test file.
js_readers=(
  "svg_logo 2 node geometry/text/test/svg_logo.fuzz.test.js"
  "mesh_import 2 node geometry/maker/test/mesh_import.fuzz.test.js"
  "three_mf 1 vitest src/print/threeMfProject.fuzz.test.ts"
  "template_pack 1 vitest src/gallery/systemTemplates.fuzz.test.ts"
  "quote_import 2 vitest src/quote/quoteImport.fuzz.test.ts"
  "qr_payload 2 vitest src/quote/transferQr.fuzz.test.ts"
  "preview_container_page 1 vitest src/native/containers.fuzz.test.ts"
)

# A native reader with seeds and no program is a program the build lost.
for corpus in tests/fuzz/corpus/*/; do
  reader="$(basename "$corpus")"
  [ -z "${BRELVO_FUZZ_ONLY:-}" ] || [ "$BRELVO_FUZZ_ONLY" = "$reader" ] || continue
  case " ${js_readers[*]} " in *" $reader "*) continue ;; esac
  [ -n "${program_of[$reader]:-}" ] || { echo "fuzz: no program for the seeds of $reader" >&2; exit 1; }
done

# The largest seed of each reader bounds what it is fuzzed with, with room
# to grow.
max_len() {
  local largest
  largest="$(find "tests/fuzz/corpus/$1" -type f -printf '%s\n' | sort -n | tail -1)"
  echo $((largest * 2 > 65536 ? largest * 2 : 65536))
}

fuzz_one() {
  local reader="$1" out="build/fuzz/$1" dict=()
  mkdir -p "$out/corpus"
  [ -f "tests/fuzz/dict/$reader.dict" ] && dict=(-dict="tests/fuzz/dict/$reader.dict")
  local seeds=("tests/fuzz/corpus/$reader")
  [ -d "tests/fuzz/regressions/$reader" ] && seeds+=("tests/fuzz/regressions/$reader")
  "${program_of[$reader]}" "${dict[@]}" -max_total_time="${BRELVO_FUZZ_SECONDS:-600}" \
    -max_len="$(max_len "$reader")" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus" "${seeds[@]}" >"$out/log" 2>&1
}

fuzz_js() {
  local reader="$1" properties="$2" runner="$3" file="$4" out="build/fuzz/$1"
  mkdir -p "$out"
  local seconds=$(((${BRELVO_FUZZ_SECONDS:-600} + properties - 1) / properties))
  if [ "$runner" = node ]; then
    BRELVO_FUZZ_SECONDS="$seconds" env -u NODE_OPTIONS -u NODE_PATH node --test --test-timeout=0 "$file" >"$out/log" 2>&1
  else
    (cd web && BRELVO_FUZZ_SECONDS="$seconds" npx --no-install vitest run --testTimeout=0 "$file") >"$out/log" 2>&1
  fi
}

if [ "${BRELVO_FUZZ:-}" = 1 ]; then
  parallel="${BRELVO_FUZZ_PARALLEL:-2}"
  declare -A reader_of=()
  failed=()
  wait_one() {
    local pid status=0
    wait -n -p pid "${!reader_of[@]}" || status=$?
    local reader="${reader_of[$pid]}" log="build/fuzz/${reader_of[$pid]}/log"
    echo "fuzz: $reader: $([ "$status" = 0 ] && echo "no finding" || echo "FINDING ($status)");" \
      "$(grep -Eo '^stat::number_of_executed_units: [0-9]+|^fuzz-js: .*' "$log" | tr '\n' ' ')" \
      "$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)"
    [ "$status" = 0 ] || failed+=("$reader")
    unset "reader_of[$pid]"
  }
  start_job() {
    while [ "${#reader_of[@]}" -ge "$parallel" ]; do wait_one; done
    "$@" &
    reader_of[$!]="$2"
  }
  for reader in "${readers[@]}"; do start_job fuzz_one "$reader"; done
  for entry in "${js_readers[@]}"; do
    read -r reader properties runner file <<<"$entry"
    [ -z "${BRELVO_FUZZ_ONLY:-}" ] || [ "$BRELVO_FUZZ_ONLY" = "$reader" ] || continue
    start_job fuzz_js "$reader" "$properties" "$runner" "$file"
  done
  while [ "${#reader_of[@]}" -gt 0 ]; do wait_one; done
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (see build/fuzz/)" >&2
    exit 1
  fi
fi

# The replay: each seed and kept regression, once.
status=0
for reader in "${readers[@]}"; do
  files=()
  while IFS= read -r -d '' file; do files+=("$file"); done < <(
    find "tests/fuzz/corpus/$reader" "tests/fuzz/regressions/$reader" -type f -print0 2>/dev/null)
  if ! "${program_of[$reader]}" -timeout=60 "${files[@]}" >"/tmp/fuzz-replay-$reader.$$" 2>&1; then
    echo "fuzz: $reader: an input of its corpus fails" >&2
    tail -40 "/tmp/fuzz-replay-$reader.$$" >&2
    status=1
  else
    echo "fuzz: $reader: ${#files[@]} inputs replayed"
  fi
  rm -f "/tmp/fuzz-replay-$reader.$$"
done
exit "$status"
