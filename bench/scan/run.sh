#!/usr/bin/env bash
# Times scan-tree over a generated CV tree against sha256sum and against OpenSSL's
# SHA-256 alone over the same files, and reports scan-tree's peak memory; then the scan of
# the same unchanged tree with a warm digest cache (as the window keeps one) against the
# full hashing scan.
# Exits 1 when scan-tree fails or disagrees with sha256sum, 3 when a target is missed.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/scan/run.sh [-p POSITIONS] [-s SOURCES] [-f FILES] [-m MIN_KB] [-M MAX_KB]
                         [-r REPEATS] [-b SCAN_TREE]
  -p  position folders (default 40)
  -s  source folders per position (default 5)
  -f  CVs per source folder (default 20)
  -m  smallest CV in KB (default 50)
  -M  largest CV in KB (default 2048); sizes are spread log-uniformly, as real CVs are
  -r  timed runs of each command; the best is kept (default 3)
  -b  scan-tree program (default build/bench/scan-tree)
EOF
}

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
positions=40 sources=5 files=20 min_kb=50 max_kb=2048 repeats=3
scan_tree="$here/../../build/bench/scan-tree"
while getopts 'p:s:f:m:M:r:b:h' opt; do
  case "$opt" in
    p) positions=$OPTARG ;;
    s) sources=$OPTARG ;;
    f) files=$OPTARG ;;
    m) min_kb=$OPTARG ;;
    M) max_kb=$OPTARG ;;
    r) repeats=$OPTARG ;;
    b) scan_tree=$OPTARG ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
for tool in python3 openssl sha256sum xargs /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
[[ -x "$scan_tree" ]] || { echo "no scan-tree at $scan_tree (build the scan-tree target)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/scan-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
root="$work/tree"

# Each CV is unique (its own random head) but the bulk is sliced from one random
# pool, which keeps generation well under the time the hashing takes.
python3 - "$root" "$positions" "$sources" "$files" "$min_kb" "$max_kb" <<'PY'
import math, os, random, sys

root, positions, sources, files = sys.argv[1], *map(int, sys.argv[2:5])
low, high = int(sys.argv[5]) * 1024, int(sys.argv[6]) * 1024
rng = random.Random(20240611)
pool = os.urandom(high + 4096)
position_names = ["Operador Camión Extracción", "Mecánico Mantención", "Geólogo de Exploración",
                  "Ingeniero de Minas", "Prevencionista de Riesgos", "Eléctrico Industrial",
                  "Operador Planta", "Supervisor de Turno"]
source_names = ["Portal Empleo", "LinkedIn", "Feria Laboral", "Referidos", "Correo", "OMIL",
                "Bolsa Universidad"]
extensions = ["pdf"] * 16 + ["docx"] * 3 + ["txt"]
for p in range(positions):
    position = os.path.join(root, f"{position_names[p % len(position_names)]} {p + 1:02d}")
    os.makedirs(position)
    with open(os.path.join(position, "Perfil del cargo.xlsx"), "wb") as out:
        out.write(os.urandom(2048))
    for s in range(sources):
        source = os.path.join(position, f"{source_names[s % len(source_names)]} {s + 1}")
        os.makedirs(source)
        with open(os.path.join(source, "~$CV borrador.docx"), "wb") as out:
            out.write(b"\0" * 162)
        for f in range(files):
            size = int(math.exp(rng.uniform(math.log(low), math.log(high))))
            start = rng.randrange(0, len(pool) - size + 1)
            name = f"CV Postulante {p + 1:02d}-{s + 1}-{f + 1:03d}.{rng.choice(extensions)}"
            with open(os.path.join(source, name), "wb") as out:
                out.write(os.urandom(32))
                out.write(pool[start:start + size - 32])
PY

cv_count=$(find "$root" -mindepth 3 -maxdepth 3 -type f ! -name '~$*' | wc -l)
file_count=$(find "$root" -type f | wc -l)
tree_bytes=$(find "$root" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
hash_workers=$(nproc)
((hash_workers > 4)) && hash_workers=4

# Warm the page cache so that every command hashes from memory.
find "$root" -type f -exec cat {} + >/dev/null

# Agreement first: a fast wrong answer is worth nothing.
"$scan_tree" "$root" >"$work/scan.json"
(cd "$root" && find . -mindepth 3 -maxdepth 3 -type f ! -name '~$*' -exec sha256sum {} +) \
  >"$work/sha256sum.txt"
if ! python3 - "$work/scan.json" "$work/sha256sum.txt" "$root" "$positions" <<'PY'; then
import json, sys
scan = json.load(open(sys.argv[1]))
root = sys.argv[3]
expected = {}
for line in open(sys.argv[2], encoding="utf-8"):
    digest, path = line.rstrip("\n").split("  ", 1)
    expected[root + path[1:]] = digest
got = {e["path"]: e["sha256"] for e in scan["entries"]}
profiles = [s for s in scan["skipped"]
            if s["path"].endswith("/Perfil del cargo.xlsx") and s["reason"] == "estructura"]
sys.exit(0 if got == expected and len(profiles) == len(scan["skipped"]) == int(sys.argv[4]) else 1)
PY
  echo "scan-tree disagrees with sha256sum" >&2
  exit 1
fi

now_ns() { date +%s%N; }
# Best wall time in nanoseconds of running "$@" $repeats times.
best_ns() {
  local best=0 start elapsed
  for ((i = 0; i < repeats; i++)); do
    start=$(now_ns)
    "$@" >/dev/null
    elapsed=$(($(now_ns) - start))
    ((best == 0 || elapsed < best)) && best=$elapsed
  done
  echo "$best"
}
run_scan_tree() { "$scan_tree" "$root"; }
run_sha256sum() { find "$root" -type f -exec sha256sum {} +; }
# The same files split into one list per worker, each hashed by one openssl process.
run_openssl() {
  find "$root" -type f -print0 |
    xargs -0 -P "$hash_workers" -n $(((file_count + hash_workers - 1) / hash_workers)) \
      openssl dgst -sha256
}

scan_ns=$(best_ns run_scan_tree)
sha256sum_ns=$(best_ns run_sha256sum)
openssl_ns=$(best_ns run_openssl)
# The cache is filled by one scan well after the files were written (a file changed within
# 2 seconds of the scan that read it is read again next time), and must not change a byte
# of the answer.
cache="$work/cv-digests.bin"
"$scan_tree" --digest-cache "$cache" "$root" >/dev/null
"$scan_tree" --digest-cache "$cache" "$root" >"$work/warm.json"
cmp -s "$work/scan.json" "$work/warm.json" || { echo "the cached scan answers otherwise" >&2; exit 1; }
run_warm_scan() { "$scan_tree" --digest-cache "$cache" "$root"; }
warm_ns=$(best_ns run_warm_scan)
peak_kb=$(/usr/bin/time -f %M "$scan_tree" "$root" 2>&1 >/dev/null | tail -1)
# The bare compute bound: SHA-256 over in-memory buffers, no files or reads at all.
sha_bytes_per_s=$(openssl speed -seconds 2 -bytes 1048576 -evp sha256 -multi "$hash_workers" -mr \
  2>/dev/null | awk -F: '/^\+F:/ { rate = $4 } END { print rate }')

awk -v cvs="$cv_count" -v bytes="$tree_bytes" -v workers="$hash_workers" -v reps="$repeats" \
  -v scan="$scan_ns" -v sum="$sha256sum_ns" -v ssl="$openssl_ns" -v peak="$peak_kb" \
  -v rate="$sha_bytes_per_s" -v warm="$warm_ns" '
  function verdict(met) { return met ? "ok" : "MISSED" }
  BEGIN {
    s = scan / 1e9; u = sum / 1e9; o = ssl / 1e9
    printf "tree: %d CVs, %.0f MiB; %d hash workers; best of %d runs\n", cvs, bytes / 1048576, workers, reps
    printf "scan-tree           %7.3f s  %7.0f MiB/s\n", s, bytes / 1048576 / s
    printf "find + sha256sum    %7.3f s  %7.0f MiB/s\n", u, bytes / 1048576 / u
    printf "openssl dgst x%d     %7.3f s  %7.0f MiB/s\n", workers, o, bytes / 1048576 / o
    printf "SHA-256 bound x%d    %7.3f s  %7.0f MiB/s  (openssl speed, no I/O)\n", workers, bytes / rate, rate / 1048576
    faster = u / s; over = s / o; mib = peak / 1024
    printf "sha256sum / scan-tree  %5.2fx  (target >= 3)     %s\n", faster, verdict(faster >= 3)
    printf "scan-tree / openssl    %5.2fx  (target <= 1.3)   %s\n", over, verdict(over <= 1.3)
    printf "scan-tree / bound      %5.2fx  (for information)\n", s / (bytes / rate)
    printf "scan-tree peak memory  %5.1f MiB (target < 64)   %s\n", mib, verdict(mib < 64)
    cached = (warm / 1e9) / s
    printf "warm digest cache     %7.3f s\n", warm / 1e9
    printf "warm cache / scan-tree %5.3fx (target <= 0.1)   %s\n", cached, verdict(cached <= 0.1)
    exit (faster >= 3 && over <= 1.3 && mib < 64 && cached <= 0.1) ? 0 : 3
  }'
