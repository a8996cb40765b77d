#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build for a bounded time each, starting from the
# seeds and past findings in fuzz/corpus/<target>/ (never writing there). A finding is left
# in {build}/fuzz-findings/<target>/; add it to fuzz/corpus/<target>/ with its fix so the
# replay test keeps it fixed.
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?carpeta de compilación}
seconds=${2:-30}
shift 2 || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for program in "$build"/fuzz/fuzz_*; do
    [[ -x $program && $program != */fuzz_replay_* ]] && targets+=("${program##*/fuzz_}")
  done
fi

# Reports inside Debian's libraries that the server contains (see the file) are not stopped at.
export ASAN_OPTIONS="suppressions=$PWD/fuzz/asan-suppressions.txt${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

found=()
for target in "${targets[@]}"; do
  work="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  mkdir -p "$work" "$findings"
  rm -f "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*
  echo "== $target: $seconds s"
  # Inputs land in the scratch corpus first, then the repository's seeds are read.
  if ! "$build/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$findings/log.txt" 2>&1; then
    found+=("$target")
    grep -E "^==[0-9]+==ERROR|SUMMARY|Test unit written|ALARM|out-of-memory" "$findings/log.txt" | head -5
  elif compgen -G "$findings/crash-*" >/dev/null; then
    # A reader that runs in a child process (the XLS one) crashes there while the fuzzer
    # goes on: its inputs are findings all the same.
    found+=("$target")
    grep -E "^==[0-9]+==ERROR|SUMMARY" "$findings/log.txt" | sort | uniq -c | head -4
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$findings/log.txt" | tr '\n' ' '
  echo
done

if ((${#found[@]})); then
  echo "hallazgos en: ${found[*]} (ver $build/fuzz-findings/)"
  exit 1
fi
echo "sin hallazgos"
