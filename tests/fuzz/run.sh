#!/usr/bin/env bash
# Builds the clang fuzz tree (build-fuzz/), writes the seed corpora and runs every fuzz target.
# Fails when any target finds a crash, a leak, a timeout or runs out of memory; the input that did
# it is kept under build-fuzz/findings/.
#
# Usage: tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#        tests/fuzz/run.sh budget TOTAL_SECONDS [TARGET...]
#        tests/fuzz/run.sh check [TARGET...]
#   tests/fuzz/run.sh              every target for 15 seconds
#   tests/fuzz/run.sh budget 150   every target for its share of 150 seconds of wall-clock time
#                                  (with BRAKMOR_FUZZ_JOBS targets at once; what ./test runs)
#   tests/fuzz/run.sh 3600         every target for an hour
#   tests/fuzz/run.sh 600 packetizer io_stream
# BRAKMOR_FUZZ_JOBS=N runs N targets at once (default 1); they share the machine's cores, so the
# executions per second of each fall accordingly, and an input's wall-clock time grows with them:
# BRAKMOR_FUZZ_TIMEOUT=S (default 1) sets libFuzzer's per-input limit in seconds to match. After a
# shared run, `tests/fuzz/run.sh check` replays every target's corpus alone with the one-second
# limit, so no input slower than that on a whole core goes unnoticed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=fuzz
if [[ "${1:-}" == check ]]; then
    mode=check
    shift
fi
budget=""
if [[ "${1:-}" == budget ]]; then
    budget=${2:?"budget needs a number of seconds"}
    shift 2
fi
seconds=${1:-15}
[[ "$mode" == check ]] && seconds=1
[[ "$mode" == fuzz && -z "$budget" ]] && { shift || true; }
tree="$root/build-fuzz"

if [[ ! -f "$tree/build.ninja" ]]; then
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRAKMOR_FUZZ=ON -DBRAKMOR_TESTS=OFF -DBRAKMOR_BENCH=OFF
fi
cmake --build "$tree" --target fuzz_all

seeds="$tree/corpus/seeds"
rm -rf "$seeds"
"$tree/bin/fuzz_corpus" "$seeds"
mkdir -p "$tree/findings" "$tree/logs"

targets=("$@")
if (( ${#targets[@]} == 0 )); then
    for binary in "$tree"/bin/fuzz_*; do
        name=$(basename "$binary")
        [[ "$name" == fuzz_corpus ]] && continue
        targets+=("${name#fuzz_}")
    done
fi

# AddressSanitizer's quarantine of freed memory (256 MB by default) would take half of the 512 MB
# each target may use, and grows with the run; a smaller one keeps the limit about the decoders.
export ASAN_OPTIONS="quarantine_size_mb=32${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# Targets run in a scratch folder: whatever they write stays out of the source tree.
mkdir -p "$tree/run"
cd "$tree/run"

parallel=${BRAKMOR_FUZZ_JOBS:-1}

# A budget is wall-clock time for the whole run: each target gets its share, never under 3 seconds.
if [[ -n "$budget" ]]; then
    seconds=$(( budget * parallel / ${#targets[@]} ))
    (( seconds < 3 )) && seconds=3
    echo "Fuzzing ${#targets[@]} targets for $seconds seconds each, $parallel at once"
fi

# Runs one target and leaves "executions rate result" in logs/NAME.result.
run_target() {
    local name=$1
    local work="$tree/corpus/work/$name"
    mkdir -p "$work" "$seeds/$name"
    local options=(-timeout="${BRAKMOR_FUZZ_TIMEOUT:-1}" -rss_limit_mb=512 -print_final_stats=1
                   -artifact_prefix="$tree/findings/$name-")
    if [[ "$mode" == check ]]; then
        options=(-runs=0 -timeout=1 -rss_limit_mb=512 -print_final_stats=1 -artifact_prefix="$tree/findings/$name-")
    else
        options+=(-max_total_time="$seconds")
    fi
    [[ -f "$root/tests/fuzz/dict/$name.dict" ]] && options+=(-dict="$root/tests/fuzz/dict/$name.dict")
    local log="$tree/logs/$name.log"
    local result=ok
    if ! "$tree/bin/fuzz_$name" "${options[@]}" "$work" "$seeds/$name" > "$log" 2>&1; then
        result="FINDING (see $log)"
    fi
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1 || true)
    runs=${runs:-0}
    echo "$runs $(( runs / (seconds > 0 ? seconds : 1) )) $result" > "$tree/logs/$name.result"
}

for name in "${targets[@]}"; do
    rm -f "$tree/logs/$name.result"
    if (( parallel > 1 )); then
        while (( $(jobs -rp | wc -l) >= parallel )); do
            wait -n || true
        done
        run_target "$name" &
    else
        run_target "$name"
    fi
done
wait

failed=()
printf '%-24s %12s %10s %s\n' target executions exec/s result
for name in "${targets[@]}"; do
    read -r runs rate result < "$tree/logs/$name.result" || { runs=0; rate=0; result="FINDING (no result)"; }
    [[ "$result" == ok ]] || failed+=("$name")
    printf '%-24s %12s %10s %s\n' "$name" "$runs" "$rate" "$result"
done

if (( ${#failed[@]} > 0 )); then
    echo "Fuzz findings in: ${failed[*]}"
    exit 1
fi
