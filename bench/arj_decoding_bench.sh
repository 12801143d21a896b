#!/bin/bash
# Compares the in-process ARJ decoder with `arj t -y` on about 100 MB of mixed text and random data,
# for each of the methods given (default: 1 and 4): bash bench/arj_decoding_bench.sh [METHOD...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
methods=("$@")
[ ${#methods[@]} -gt 0 ] || methods=(1 4)

g++ -O2 -std=c++17 -I "$here/src" -o "$work/bench" "$here/bench/arj_decoding_bench.cpp" \
    "$here/src/dos/programs/arj_decoding.cpp" -lz

# 40 files of 1.5 MB text and 20 of 2 MB random bytes.
python3 - "$work/data" <<'PY'
import os, random, sys
os.makedirs(sys.argv[1])
rng = random.Random(1)
# 5000 made-up words, drawn with falling weights, as words in a language are.
words = ["".join(rng.choice("etaoinshrdlucmfwypvbgkqjxz"[:rng.randint(8, 26)])
                 for _ in range(rng.randint(2, 10))) for _ in range(5000)]
weights = [1 / (rank + 1) for rank in range(len(words))]
for i in range(40):
    lines = []
    size = 0
    while size < 1_500_000:
        line = " ".join(rng.choices(words, weights, k=rng.randint(4, 14))) + ".\r\n"
        lines.append(line)
        size += len(line)
    with open(f"{sys.argv[1]}/TEXT{i:02}.TXT", "w", newline="") as f:
        f.write("".join(lines))
for i in range(20):
    with open(f"{sys.argv[1]}/RAND{i:02}.BIN", "wb") as f:
        f.write(rng.randbytes(2_000_000))
PY

best() {  # the fastest of three runs of a command, in seconds
    local fastest=
    for _ in 1 2 3; do
        local begin end took
        begin=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        took=$(echo "$end - $begin" | bc)
        if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc)" = 1 ]; then fastest=$took; fi
    done
    echo "$fastest"
}

for method in "${methods[@]}"; do
    archive="$work/M$method.ARJ"
    (cd "$work/data" && arj a -y "-m$method" "$archive" ./* > /dev/null)
    echo "method $method: $(du -m "$archive" | cut -f1) MB archive of $(du -sm "$work/data" | cut -f1) MB"
    "$work/bench" "$archive"
    echo "  arj t -y:           $(best arj t -y "$archive") s"
    echo "  in-process decoder: $(best "$work/bench" "$archive") s"
done
