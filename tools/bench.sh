#!/usr/bin/env bash
# make bench: times a release dictbake on generated books against the floor,
# the least any converter of the same books must do:
#   - read every input file once (cat > /dev/null),
#   - sort the three index work files with the sort program dictbake uses
#     (LC_ALL=C /usr/bin/sort file > out),
#   - write as many bytes as dictbake writes itself (dd from /dev/zero).
# For each book size it runs dictbake and the floor alternately RUNS times
# and prints the medians, the ratio dictbake / floor, dictbake's peak
# resident memory (its own process, not the sort it starts: see peakrss.cpp)
# and the growth from the first size to the last. Then it times
# dictbake-preview on each book, alternately with dictbake on all
# processors, and says whether the preview of the largest book took no
# longer than dictbake.
#
# Environment:
#   BENCH_RUNS=N      runs of each per size (default 3)
#   BENCH_SIZES="MIB:RECORDS ..."  books (default "32:125000 256:1000000")
#   BENCH_KEEP=1      keep the books under build/bench and reuse them when
#                     generated with the same tool and options (default:
#                     remove each book after its runs)
#   BENCH_SEED=N      makebook seed (default 1)
#   BENCH_CPUS="N ..."  processor counts to pin every run to with taskset
#                     (default "6 2 1"; counts above the machine's are left
#                     out; empty: no pinning)
#   BENCH_BASELINE=PATH  another dictbake binary (an earlier commit's), run
#                     alternately with the two others, side by side
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

RUNS=${BENCH_RUNS:-3}
SIZES=${BENCH_SIZES:-"32:125000 256:1000000"}
KEEP=${BENCH_KEEP:-0}
SEED=${BENCH_SEED:-1}
SORT=/usr/bin/sort
BASELINE=${BENCH_BASELINE:-}
CPUS_WANTED=${BENCH_CPUS-"6 2 1"}
BENCH=$ROOT/build/bench
REL=$ROOT/build/release
JOBS=$(nproc 2>/dev/null || echo 2)

cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS" --target dictbake dictbake-preview makebook checkbook peakrss >/dev/null
mkdir -p "$BENCH"
CPUS=""
for n in $CPUS_WANTED; do
    [ "$n" -le "$JOBS" ] && CPUS="$CPUS $n"
done
[ -n "$CPUS" ] || CPUS=all
if [ "$CPUS" != all ] && ! command -v taskset >/dev/null; then
    echo "bench: taskset not found (Debian: util-linux); runs not pinned" >&2
    CPUS=all
fi
MAKEBOOK=$REL/tools/makebook
PEAKRSS=$REL/tools/peakrss

# Median of the first column of a file of numbers.
median() { sort -n "$1" | awk '{v[NR]=$1} END {m=int((NR+1)/2); if (NR%2) print v[m]; else printf "%.3f\n", (v[m]+v[m+1])/2}'; }
# Largest value of column 2.
largest() { awk 'BEGIN{m=0} $2>m {m=$2} END {print m}' "$1"; }
# Bytes a file takes on disk (holes excluded), or its length for small files.
disk_bytes() { stat -c '%b %B %s' "$1" | awk '{d=$1*$2; print (d < $3 ? d : $3)}'; }

# Free space check: a book of M MiB needs about 14 M MiB with its outputs.
need_space() {
    local mib=$1 avail
    avail=$(df --output=avail -B1M "$BENCH" | tail -1)
    if [ "$avail" -lt $((mib * 14 + 1024)) ]; then
        echo "bench: only ${avail} MiB free under $BENCH, need $((mib * 14 + 1024))" >&2
        exit 1
    fi
}

# Generates (or reuses) the book in $1 with $2 MiB of body and $3 records.
make_book() {
    local dir=$1 mib=$2 records=$3 stamp
    stamp="$(md5sum "$MAKEBOOK" | cut -d' ' -f1) $mib $records $SEED"
    if [ "$KEEP" = 1 ] && [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ]; then
        echo "bench: reusing $dir"
    else
        rm -rf "$dir"
        need_space "$mib"
        "$MAKEBOOK" --body-mib "$mib" --records "$records" --seed "$SEED" --sortcmd "$SORT" "$dir"
        "$REL/tools/checkbook" "$dir" | tail -1
        echo "$stamp" > "$dir/stamp"
    fi
}

# Removes what a dictbake run leaves, so that every run starts alike.
clean_outputs() {
    local dir=$1
    rm -rf "$dir/out" "$dir/pkout" "$dir/floor" "$dir"/*.dat "$dir"/*.tmp "$dir"/*.old "$dir/dictbake.log"
}

# One untimed run with a sort wrapper that keeps copies of the work files
# for the floor; then the total of bytes dictbake itself writes.
prepare_run() {
    local dir=$1
    cat > "$dir/keep-sort" <<EOF
#!/bin/sh
cp "\$1" "$dir/keep/\$1"
exec $SORT "\$@"
EOF
    chmod +x "$dir/keep-sort"
    rm -rf "$dir/keep"
    mkdir "$dir/keep"
    clean_outputs "$dir"
    cp "$REL/dictbake" "$dir/dictbake"
    sed -i "s|^SORTCMD = .*|SORTCMD = $dir/keep-sort|" "$dir/dictbake.ini"
    local rc=0
    (cd "$dir" && ./dictbake > console.txt 2>&1) || rc=$?
    sed -i "s|^SORTCMD = .*|SORTCMD = $SORT|" "$dir/dictbake.ini"
    if [ "$rc" != 0 ] || [ ! -f "$dir/out/BENCH.html" ]; then
        echo "bench: dictbake failed on $dir (exit $rc); the end of its console output:" >&2
        tail -5 "$dir/console.txt" >&2
        exit 1
    fi
    local total=0 f
    for f in "$dir"/keep/*.tmp "$dir"/f?title.dat "$dir"/out/* "$dir/dictbake.log"; do
        [ -f "$f" ] && total=$((total + $(disk_bytes "$f")))
    done
    echo "$total" > "$dir/written"
    cat > "$dir/floor.sh" <<EOF
#!/bin/sh
set -e
cd "$dir"
cat honmon.txt f?index.txt f?title.txt zgaiji.txt hgaiji.txt dictbake.ini > /dev/null
for k in k h a; do LC_ALL=C $SORT keep/f\${k}index.tmp > floor/f\${k}index.dat; done
dd if=/dev/zero of=floor/zero bs=1M count=$total iflag=count_bytes status=none
EOF
}

# The command prefix that pins a run to the first $1 processors.
pin() {
    if [ "$1" = all ]; then
        echo ""
    else
        echo "taskset -c 0-$(($1 - 1))"
    fi
}

# Alternate runs of dictbake, the baseline binary (when given) and the
# floor, pinned to $2 processors; results in $dir/dictbake.$2.runs,
# $dir/baseline.$2.runs and $dir/floor.$2.runs ("seconds peak_kib status"
# per run).
timed_runs() {
    local dir=$1 cpus=$2 i prefix
    prefix=$(pin "$cpus")
    rm -f "$dir/dictbake.$cpus.runs" "$dir/baseline.$cpus.runs" "$dir/floor.$cpus.runs"
    for i in $(seq "$RUNS"); do
        clean_outputs "$dir"
        sync
        (cd "$dir" && $PEAKRSS "$dir/dictbake.$cpus.runs" $prefix ./dictbake > console.txt 2>&1) ||
            { echo "bench: dictbake failed in run $i" >&2; exit 1; }
        if [ -n "$BASELINE" ]; then
            clean_outputs "$dir"
            sync
            (cd "$dir" && $PEAKRSS "$dir/baseline.$cpus.runs" $prefix ./baseline > console.txt 2>&1) ||
                { echo "bench: the baseline failed in run $i" >&2; exit 1; }
        fi
        clean_outputs "$dir"
        mkdir "$dir/floor"
        sync
        $PEAKRSS "$dir/floor.$cpus.runs" $prefix sh "$dir/floor.sh"
        rm -rf "$dir/floor"
    done
}

# Runs of dictbake-preview on the book as dictbake converted it, each from
# a fresh preview directory, alternating with runs of dictbake itself on
# all processors, as the preview runs; results in $dir/preview.runs and
# $dir/beside-preview.runs. The preview is written beside the book and
# removed afterwards.
preview_runs() {
    local dir=$1 i
    rm -f "$dir/preview.runs" "$dir/beside-preview.runs"
    for i in $(seq "$RUNS"); do
        clean_outputs "$dir"
        sync
        (cd "$dir" && $PEAKRSS "$dir/beside-preview.runs" ./dictbake > console.txt 2>&1) ||
            { echo "bench: dictbake failed before the preview" >&2; exit 1; }
        rm -rf "$dir/preview"
        sync
        "$PEAKRSS" "$dir/preview.runs" "$REL/src/preview/dictbake-preview" "$dir" > "$dir/preview.txt" 2>&1 ||
            { echo "bench: dictbake-preview failed in run $i" >&2; tail -3 "$dir/preview.txt" >&2; exit 1; }
    done
    rm -rf "$dir/preview"
}

RESULTS=$BENCH/results.txt
{
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC')  $(git rev-parse --short HEAD 2>/dev/null || echo '?')  runs=$RUNS"
    printf '%-9s %4s %10s %10s %10s %7s %12s %14s\n' book cpus dictbake baseline floor ratio "peak RSS" "bytes written"
} > "$BENCH/summary.txt"

first_time="" first_floor="" first_mib="" verdict=""
for size in $SIZES; do
    mib=${size%%:*}
    records=${size##*:}
    dir=$BENCH/book$mib
    echo "bench: book of $mib MiB, $records records per index"
    make_book "$dir" "$mib" "$records"
    prepare_run "$dir"
    [ -n "$BASELINE" ] && cp "$BASELINE" "$dir/baseline"
    for cpus in $CPUS; do
        timed_runs "$dir" "$cpus"
        d=$(median "$dir/dictbake.$cpus.runs")
        f=$(median "$dir/floor.$cpus.runs")
        b=-
        [ -n "$BASELINE" ] && b=$(median "$dir/baseline.$cpus.runs")s
        peak=$(largest "$dir/dictbake.$cpus.runs")
        ratio=$(awk -v d="$d" -v f="$f" 'BEGIN {printf "%.2f", d / f}')
        printf '%-9s %4s %9ss %10s %9ss %7s %8.2f MiB %14s\n' "${mib}MiB" "$cpus" "$d" "$b" "$f" "$ratio" \
            "$(awk -v k="$peak" 'BEGIN {print k / 1024}')" "$(cat "$dir/written")" >> "$BENCH/summary.txt"
        if [ "$mib" = 256 ] && [ "$cpus" = 6 ]; then
            verdict="$verdict $(awk -v r="$ratio" 'BEGIN {print (r <= 0.75 ? "ratio6-met" : "ratio6-NOT-met")}')"
        fi
        if [ -n "$BASELINE" ] && { [ "$cpus" = 2 ] || [ "$cpus" = 1 ]; }; then
            verdict="$verdict $(awk -v d="$d" -v b="${b%s}" -v c="$cpus" 'BEGIN {print (d <= b * 1.02 ? "cpus" c "-no-slower" : "cpus" c "-SLOWER")}')"
        fi
        verdict="$verdict $(awk -v k="$peak" -v m="$mib" -v c="$cpus" 'BEGIN {print (k <= 8192 ? "peak" m "/" c "-met" : "peak" m "/" c "-NOT-met")}')"
        # The growth is that of the first processor count.
        [ -n "${size_time:-}" ] || { size_time=$d size_floor=$f size_cpus=$cpus; }
        echo "bench: $cpus cpus: dictbake runs: $(cut -d' ' -f1 "$dir/dictbake.$cpus.runs" | tr '\n' ' ')floor runs: $(cut -d' ' -f1 "$dir/floor.$cpus.runs" | tr '\n' ' ')"
        [ -n "$BASELINE" ] && echo "bench: $cpus cpus: baseline runs: $(cut -d' ' -f1 "$dir/baseline.$cpus.runs" | tr '\n' ' ')"
    done
    d=$size_time f=$size_floor
    unset size_time
    preview_runs "$dir"
    p=$(median "$dir/preview.runs")
    beside=$(median "$dir/beside-preview.runs")
    printf '%-9s %4s %9ss %10s %10s %7s %8.2f MiB  (dictbake-preview, runs: %s; dictbake beside it: %ss)\n' \
        "${mib}MiB" all "$p" "" "" "" \
        "$(awk -v k="$(largest "$dir/preview.runs")" 'BEGIN {print k / 1024}')" \
        "$(cut -d' ' -f1 "$dir/preview.runs" | tr '\n' ' ')" "$beside" >> "$BENCH/summary.txt"
    if [ "$mib" = 256 ]; then
        verdict="$verdict $(awk -v p="$p" -v d="$beside" 'BEGIN {print (p <= d ? "preview-met" : "preview-NOT-met")}')"
    fi
    if [ -z "$first_time" ]; then
        first_time=$d first_floor=$f first_mib=$mib
    else
        awk -v a="$first_time" -v b="$d" -v fa="$first_floor" -v fb="$f" -v m1="$first_mib" -v m2="$mib" -v c="$size_cpus" \
            'BEGIN {printf "growth %s -> %s MiB (%s cpus): dictbake %.2fx, floor %.2fx\n", m1, m2, c, b / a, fb / fa}' \
            >> "$BENCH/summary.txt"
        if [ "$first_mib" = 32 ] && [ "$mib" = 256 ]; then
            verdict="$verdict $(awk -v a="$first_time" -v b="$d" 'BEGIN {print (b / a <= 9 ? "growth-met" : "growth-NOT-met")}')"
        fi
    fi
    if [ "$KEEP" != 1 ]; then
        rm -rf "$dir"
    else
        clean_outputs "$dir"
    fi
done
# dictbake-dump on a book that FreePWING builds from generated entries
# (tools/makeentries, tests/dump/book/make-book.sh): its time against the
# floor of reading the book's text file once and writing as many bytes as
# the dumps take. BENCH_DUMP_MIB=N sets the entries' body size (default
# 100; 0 skips this part). Needs libeb and FreePWING.
DUMP_MIB=${BENCH_DUMP_MIB:-100}
DUMPER=$REL/src/dump/dictbake-dump
if [ "$DUMP_MIB" != 0 ] && command -v fpwmake >/dev/null 2>&1 &&
    cmake --build --preset release -j "$JOBS" --target dictbake-dump >/dev/null 2>&1; then
    dir=$BENCH/epwing$DUMP_MIB
    stamp="$(cat tools/makeentries tests/dump/book/*.pl tests/dump/book/make-book.sh | md5sum | cut -d' ' -f1) $DUMP_MIB $SEED"
    if [ "$KEEP" = 1 ] && [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ]; then
        echo "bench: reusing $dir"
    else
        rm -rf "$dir"
        mkdir -p "$dir"
        echo "bench: FreePWING book of about $DUMP_MIB MiB (generated entries; this takes a while)"
        tools/makeentries --mib "$DUMP_MIB" --entries $((DUMP_MIB * 2500)) --seed "$SEED" > "$dir/entries.txt"
        tests/dump/book/make-book.sh "$dir/entries.txt" tests/dump/book/gaiji.txt "$dir/book"
        echo "$stamp" > "$dir/stamp"
    fi
    honmon=$dir/book/dumptest/data/honmon
    rm -rf "$dir/dump" "$dir/dump.runs" "$dir/floor.runs"
    "$DUMPER" "$dir/book" "$dir/dump" > "$dir/dump.txt" 2>&1 || { echo "bench: dictbake-dump failed" >&2; exit 1; }
    total=$(cat "$dir"/dump/* | wc -c)
    for i in $(seq "$RUNS"); do
        rm -rf "$dir/dump"
        sync
        "$PEAKRSS" "$dir/dump.runs" "$DUMPER" "$dir/book" "$dir/dump" > /dev/null 2>&1
        rm -f "$dir/floor-zero"
        sync
        "$PEAKRSS" "$dir/floor.runs" sh -c "cat '$honmon' > /dev/null && dd if=/dev/zero of='$dir/floor-zero' bs=1M count=$total iflag=count_bytes status=none"
    done
    rm -f "$dir/floor-zero"
    d=$(median "$dir/dump.runs")
    f=$(median "$dir/floor.runs")
    book_mib=$(awk -v b="$(stat -c %s "$honmon")" 'BEGIN {printf "%.0f", b / 1048576}')
    printf '%-9s %9ss %9ss %7s %8.2f MiB %14s  (dictbake-dump, %s MiB/s)\n' "ep${book_mib}MiB" "$d" "$f" \
        "$(awk -v d="$d" -v f="$f" 'BEGIN {printf "%.2f", d / f}')" \
        "$(awk -v k="$(largest "$dir/dump.runs")" 'BEGIN {print k / 1024}')" "$total" \
        "$(awk -v d="$d" -v m="$book_mib" 'BEGIN {printf "%.0f", m / d}')" >> "$BENCH/summary.txt"
    [ "$KEEP" = 1 ] || rm -rf "$dir"
else
    echo "bench: dictbake-dump not measured (BENCH_DUMP_MIB=0, or libeb or FreePWING missing)"
fi
echo "targets: ratio <= 0.75 on 256 MiB with 6 cpus (aim 0.6), 2 and 1 cpus no slower than the baseline, peak RSS <= 8 MiB, 256 MiB at most 9x the time of 32 MiB" >> "$BENCH/summary.txt"
echo "verdict:$verdict" >> "$BENCH/summary.txt"
cat "$BENCH/summary.txt"
cat "$BENCH/summary.txt" >> "$RESULTS"
echo "bench: results appended to $RESULTS"
