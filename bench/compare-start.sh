#!/usr/bin/env bash
# How long a run of vltrn-bench takes when it has almost nothing to do: the start of the
# process (loading its libraries, making the application object) and its end. Each
# round deletes a fresh empty folder with every program given, interleaved, against
# rm -rf and mv of the same; prints every program's best and median of N rounds, and
# the libraries each one loads. vltrn-start-floor (built beside vltrn-bench) is the
# floor: a Qt Core program that makes its application object and exits.
# Usage: bench/compare-start.sh VLTRN_BENCH [OTHER_VLTRN_BENCH...]   (N=200 by default)
set -euo pipefail
(($# >= 1)) || { echo "usage: $0 VLTRN_BENCH [OTHER...]" >&2; exit 2; }
rounds=${N:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/vltrn-start-XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A times
us() {  # wall time in microseconds of "$@"
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    local t1=$EPOCHREALTIME
    echo $(( ${t1/./} - ${t0/./} ))
}
progs=("$@")
floor=$(dirname "$1")/vltrn-start-floor
for ((r = 0; r < rounds; r++)); do
    for i in "${!progs[@]}"; do
        mkdir "$work/empty"
        times[$i]+="$(us "${progs[$i]}" delete "$work/empty") "
        rm -rf "$work/empty"
    done
    [[ -x $floor ]] && times[floor]+="$(us "$floor") "
    mkdir "$work/empty"; times[rm]+="$(us rm -rf "$work/empty") "
    mkdir "$work/a"; times[mv]+="$(us mv "$work/a" "$work/b") "; rm -rf "$work/b"
done
summary() {
    tr ' ' '\n' <<<"$1" | grep . | sort -n |
        awk '{ v[NR] = $1 } END { printf "best %.1f ms, median %.1f ms", v[1] / 1000, v[int((NR + 1) / 2)] / 1000 }'
}
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds"
for i in "${!progs[@]}"; do
    echo "${progs[$i]} delete EMPTY: $(summary "${times[$i]}"), $(ldd "${progs[$i]}" | wc -l) libraries"
done
[[ -n ${times[floor]:-} ]] && echo "vltrn-start-floor (Qt Core, nothing done): $(summary "${times[floor]}"), $(ldd "$floor" | wc -l) libraries"
echo "rm -rf EMPTY: $(summary "${times[rm]}")"
echo "mv A B: $(summary "${times[mv]}")"
