#!/usr/bin/env bash
# make bench: every figure of the speed work, side by side in one sitting,
# each run pinned with taskset.
#
# dictbake on generated books against the floor, the least any converter
# of the same books must do:
#   - read every input file once (cat > /dev/null),
#   - sort the three index work files, as written in dump order, with the
#     sort program dictbake uses (LC_ALL=C /usr/bin/sort file > out), one
#     after another,
#   - write as many bytes as dictbake writes itself (dd from /dev/zero).
# Each round runs dictbake from a clean directory (fresh), then once more
# over the outputs of that run (rerun), the same for the baseline when
# there is one, then the floor. It prints the medians, the ratio of the
# medians and the median of the ratios round by round (the figure the
# verdicts use: it holds when the machine's speed drifts), dictbake's peak
# resident memory (its own process, not the sort it starts: see
# peakrss.cpp) and the growth from the first size to the last.
#
# Then dictbake-preview against dictbake on the same book, alternately,
# both pinned to the same processors; and dictbake-dump on a book that
# FreePWING builds and on an ebzip copy of it, each against cat of the
# book's files. Last, the gaiji recognizer on glyphs drawn from its
# references.
#
# Environment:
#   BENCH_RUNS=N      rounds of each (default 3)
#   BENCH_SIZES="MIB:RECORDS ..."  books (default
#                     "32:125000 256:1000000 1024:4000000"); a book above
#                     256 MiB is run on the first processor count only
#   BENCH_KEEP=1      keep the books under build/bench and reuse them when
#                     generated with the same tool and options (default:
#                     remove each book after its runs)
#   BENCH_SEED=N      makebook seed (default 1)
#   BENCH_CPUS="N ..."  processor counts to pin every run to with taskset
#                     (default "6 2 1"; counts above the machine's are left
#                     out; empty: no pinning)
#   BENCH_BASELINE=PATH|COMMIT  the program to compare with on every
#                     processor count: a dictbake binary, or a commit whose
#                     dictbake is built in build/baseline-COMMIT from a
#                     worktree of it (default c2b7568, the order in turn,
#                     before the sorts overlapped; empty: none)
#   BENCH_PREVIEW_MIB=N  the book of the preview's rows (default 256; 0:
#                     none); BENCH_PREVIEW_CPUS="N ..." (default "6 2")
#   BENCH_DUMP_CPUS="N ..."  processor counts of the dumper's rows
#                     (default "6 2")
#   BENCH_DUMP_MIB=N  the dumper's book: entries of N MiB of body (default
#                     100, a text file of about 136 MiB; 0: none)
#   BENCH_GLYPHS=N    glyphs for the gaiji recognizer (default 5000; 0: none)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

RUNS=${BENCH_RUNS:-3}
SIZES=${BENCH_SIZES:-"32:125000 256:1000000 1024:4000000"}
KEEP=${BENCH_KEEP:-0}
SEED=${BENCH_SEED:-1}
SORT=/usr/bin/sort
BASELINE=${BENCH_BASELINE-c2b7568}
CPUS_WANTED=${BENCH_CPUS-"6 2 1"}
PREVIEW_MIB=${BENCH_PREVIEW_MIB:-256}
PREVIEW_CPUS_WANTED=${BENCH_PREVIEW_CPUS:-"6 2"}
DUMP_MIB=${BENCH_DUMP_MIB:-100}
DUMP_CPUS_WANTED=${BENCH_DUMP_CPUS:-"6 2"}
BENCH=$ROOT/build/bench
REL=$ROOT/build/release
MACHINE_CPUS=$(nproc 2>/dev/null || echo 2)
JOBS=${JOBS:-$MACHINE_CPUS}

cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS" --target dictbake dictbake-preview makebook checkbook peakrss >/dev/null
mkdir -p "$BENCH"

# The processor counts of $1 that the machine has, or "all" for none.
usable_cpus() {
    local n list=""
    for n in $1; do
        if [ "$n" -le "$MACHINE_CPUS" ]; then list="$list $n"; fi
    done
    if [ -n "$list" ] && ! command -v taskset >/dev/null; then
        echo "bench: taskset not found (Debian: util-linux); runs not pinned" >&2
        list=""
    fi
    echo ${list:-all}
}
CPUS=$(usable_cpus "$CPUS_WANTED")
PREVIEW_CPUS=$(usable_cpus "$PREVIEW_CPUS_WANTED")
DUMP_CPUS=$(usable_cpus "$DUMP_CPUS_WANTED")
FIRST_CPUS=${CPUS%% *}
MAKEBOOK=$REL/tools/makebook
PEAKRSS=$REL/tools/peakrss

# The baseline: a binary, or the dictbake of a commit, built once from a
# worktree of it.
if [ -n "$BASELINE" ] && [ ! -f "$BASELINE" ]; then
    if ! git cat-file -e "$BASELINE^{commit}" 2>/dev/null; then
        echo "bench: BENCH_BASELINE $BASELINE is neither a file nor a commit" >&2
        exit 1
    fi
    commit=$(git rev-parse --short "$BASELINE^{commit}")
    src=$ROOT/build/baseline-$commit-src
    out=$ROOT/build/baseline-$commit
    if [ ! -x "$out/dictbake" ]; then
        echo "bench: building the baseline, dictbake of $commit"
        [ -d "$src" ] || git worktree add --detach "$src" "$commit" >/dev/null
        cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=Release -DDICTBAKE_TESTS=OFF >/dev/null
        cmake --build "$out" -j "$JOBS" --target dictbake >/dev/null
    fi
    BASELINE=$out/dictbake
fi

# Median of the first column of a file of numbers.
median() { sort -n "$1" | awk '{v[NR]=$1} END {m=int((NR+1)/2); if (NR%2) print v[m]; else printf "%.3f\n", (v[m]+v[m+1])/2}'; }
# Median of the ratios of the first columns of two files, line by line.
pair_ratio() {
    paste -d' ' "$1" "$2" | awk '{print $1 / $4}' > "$1.ratio"
    median "$1.ratio" | awk '{printf "%.2f", $1}'
}
# Largest value of column 2.
largest() { awk 'BEGIN{m=0} $2>m {m=$2} END {print m}' "$1"; }
# The first column of a file on one line.
runs_of() { cut -d' ' -f1 "$1" | tr '\n' ' '; }
mib_of() { awk -v k="$1" 'BEGIN {printf "%.2f", k / 1024}'; }
# Bytes a file takes on disk (holes excluded), or its length for small files.
disk_bytes() { stat -c '%b %B %s' "$1" | awk '{d=$1*$2; print (d < $3 ? d : $3)}'; }
# "NAME-met" or "NAME-NOT-met" for the awk condition $2 on v=$3.
verdict_of() { awk -v v="$3" "BEGIN {print ($2 ? \"$1-met\" : \"$1-NOT-met\")}"; }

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

# Removes what a dictbake or preview run leaves, so that a fresh run
# starts alike.
clean_outputs() {
    local dir=$1
    rm -rf "$dir/out" "$dir/pkout" "$dir/floor" "$dir/preview" "$dir"/*.dat "$dir"/*.tmp \
        "$dir"/*.dictbake-aside "$dir"/out.* "$dir/dictbake.log"
}

# One untimed run with a sort wrapper that keeps copies of the work files
# for the floor (a sort of the user's: dictbake writes them in dump order
# for it); then the total of bytes dictbake itself writes.
prepare_run() {
    local dir=$1
    printf '#!/bin/sh\ncp "$1" "%s/keep/$1"\nexec %s "$@"\n' "$dir" "$SORT" > "$dir/keep-sort"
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
        if [ -f "$f" ]; then total=$((total + $(disk_bytes "$f"))); fi
    done
    echo "$total" > "$dir/written"
    {
        echo '#!/bin/sh'
        echo 'set -e'
        echo "cd '$dir'"
        echo 'cat honmon.txt f?index.txt f?title.txt zgaiji.txt hgaiji.txt dictbake.ini > /dev/null'
        echo "for k in k h a; do LC_ALL=C $SORT keep/f\${k}index.tmp > floor/f\${k}index.dat; done"
        echo "dd if=/dev/zero of=floor/zero bs=1M count=$total iflag=count_bytes status=none"
    } > "$dir/floor.sh"
}

# The command prefix that pins a run to the first $1 processors.
pin() {
    if [ "$1" = all ]; then
        echo ""
    else
        echo "taskset -c 0-$(($1 - 1))"
    fi
}

# Runs program $2 (dictbake or baseline, in the book directory $1) pinned
# to $3 processors, fresh and then over its own outputs; the results go
# to $1/$2.fresh.$3.runs and $1/$2.rerun.$3.runs ("seconds peak_kib
# status" per run).
fresh_and_rerun() {
    local dir=$1 program=$2 cpus=$3 prefix run
    prefix=$(pin "$cpus")
    clean_outputs "$dir"
    for run in fresh rerun; do
        sync
        (cd "$dir" && $PEAKRSS "$dir/$program.$run.$cpus.runs" $prefix "./$program" > console.txt 2>&1) ||
            { echo "bench: $program failed ($run, $cpus cpus)" >&2; tail -3 "$dir/console.txt" >&2; exit 1; }
    done
}

# Rounds of dictbake, the baseline (when there is one) and the floor,
# pinned to $2 processors.
timed_runs() {
    local dir=$1 cpus=$2 i prefix
    prefix=$(pin "$cpus")
    rm -f "$dir"/*."$cpus".runs "$dir"/*."$cpus".runs.ratio
    for i in $(seq "$RUNS"); do
        fresh_and_rerun "$dir" dictbake "$cpus"
        if [ -n "$BASELINE" ]; then fresh_and_rerun "$dir" baseline "$cpus"; fi
        clean_outputs "$dir"
        mkdir "$dir/floor"
        sync
        $PEAKRSS "$dir/floor.$cpus.runs" $prefix sh "$dir/floor.sh"
        rm -rf "$dir/floor"
    done
}

# Rounds of dictbake and then dictbake-preview on the book as that run
# converted it, both pinned to $2 processors; results in
# $1/beside.$2.runs and $1/preview.$2.runs.
preview_runs() {
    local dir=$1 cpus=$2 i prefix
    prefix=$(pin "$cpus")
    rm -f "$dir/preview.$cpus.runs" "$dir/beside.$cpus.runs"
    for i in $(seq "$RUNS"); do
        clean_outputs "$dir"
        sync
        (cd "$dir" && $PEAKRSS "$dir/beside.$cpus.runs" $prefix ./dictbake > console.txt 2>&1) ||
            { echo "bench: dictbake failed before the preview" >&2; exit 1; }
        sync
        $PEAKRSS "$dir/preview.$cpus.runs" $prefix "$REL/src/preview/dictbake-preview" "$dir" > "$dir/preview.txt" 2>&1 ||
            { echo "bench: dictbake-preview failed in run $i" >&2; tail -3 "$dir/preview.txt" >&2; exit 1; }
    done
    clean_outputs "$dir"
}

# A row of the summary: book cpus run, then the figures.
row() {
    printf '%-9s %4s %-7s %8s %9s %8s %6s %6s %9s %12s%s\n' "$@" >> "$SUMMARY"
}

SUMMARY=$BENCH/summary.txt
RESULTS=$BENCH/results.txt
{
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC')  $(git rev-parse --short HEAD 2>/dev/null || echo '?')  runs=$RUNS  baseline=${BASELINE:-none}"
    echo "# d = dictbake, b = the baseline, f = the floor (or the peer named at the end of the row);"
    echo "# ratios are the medians of the ratios round by round, times the medians of the runs"
} > "$SUMMARY"
row book cpus run dictbake baseline floor d/f d/b "peak MiB" "bytes written" ""

verdict=""
first_time="" first_floor="" first_mib="" peaks=""
for size in $SIZES; do
    mib=${size%%:*}
    records=${size##*:}
    dir=$BENCH/book$mib
    echo "bench: book of $mib MiB, $records records per index"
    make_book "$dir" "$mib" "$records"
    prepare_run "$dir"
    if [ -n "$BASELINE" ]; then cp "$BASELINE" "$dir/baseline"; fi
    size_cpus=$CPUS
    if [ "$mib" -gt 256 ]; then size_cpus=$FIRST_CPUS; fi
    for cpus in $size_cpus; do
        timed_runs "$dir" "$cpus"
        f=$(median "$dir/floor.$cpus.runs")
        for run in fresh rerun; do
            runs=$dir/dictbake.$run.$cpus.runs
            d=$(median "$runs")
            df=$(pair_ratio "$runs" "$dir/floor.$cpus.runs")
            b=- db=-
            if [ -n "$BASELINE" ]; then
                b=$(median "$dir/baseline.$run.$cpus.runs")s
                db=$(pair_ratio "$runs" "$dir/baseline.$run.$cpus.runs")
            fi
            peak=$(largest "$runs")
            row "${mib}MiB" "$cpus" "$run" "${d}s" "$b" "${f}s" "$df" "$db" "$(mib_of "$peak")" "$(cat "$dir/written")" ""
            echo "bench: $mib MiB, $cpus cpus, $run: dictbake $(runs_of "$runs")| floor $(runs_of "$dir/floor.$cpus.runs")"
            if [ -n "$BASELINE" ]; then
                echo "bench: $mib MiB, $cpus cpus, $run: baseline $(runs_of "$dir/baseline.$run.$cpus.runs")"
            fi
            verdict="$verdict $(verdict_of "peak$mib/$cpus/$run" 'v <= 8192' "$peak")"
            if [ "$cpus" = "$FIRST_CPUS" ] && [ "$run" = fresh ]; then peaks="$peaks $peak"; fi
            case "$mib/$cpus/$run" in
            256/6/rerun) verdict="$verdict $(verdict_of ratio256/6/rerun 'v <= 0.6' "$df")" ;;
            256/6/fresh) verdict="$verdict $(verdict_of ratio256/6/fresh 'v <= 0.55' "$df")" ;;
            1024/6/*) verdict="$verdict $(verdict_of "ratio1024/6/$run" 'v <= 0.5' "$df")" ;;
            esac
            if [ -n "$BASELINE" ]; then
                case "$mib/$cpus" in
                256/2) verdict="$verdict $(verdict_of "baseline256/2/$run" 'v <= 0.85' "$db")" ;;
                256/1) verdict="$verdict $(verdict_of "baseline256/1/$run" 'v <= 1.0' "$db")" ;;
                esac
            fi
        done
        # The growth is that of the first processor count's fresh runs.
        if [ "$cpus" = "$FIRST_CPUS" ]; then
            size_time=$(median "$dir/dictbake.fresh.$cpus.runs") size_floor=$f
        fi
    done
    if [ -z "$first_time" ]; then
        first_time=$size_time first_floor=$size_floor first_mib=$mib
    else
        awk -v a="$first_time" -v b="$size_time" -v fa="$first_floor" -v fb="$size_floor" -v m1="$first_mib" -v m2="$mib" -v c="$FIRST_CPUS" \
            'BEGIN {printf "growth %s -> %s MiB (%s cpus, fresh): dictbake %.2fx, floor %.2fx\n", m1, m2, c, b / a, fb / fa}' \
            >> "$SUMMARY"
    fi
    if [ "$mib" = "$PREVIEW_MIB" ]; then
        for cpus in $PREVIEW_CPUS; do
            preview_runs "$dir" "$cpus"
            p=$(median "$dir/preview.$cpus.runs")
            d=$(median "$dir/beside.$cpus.runs")
            pd=$(pair_ratio "$dir/preview.$cpus.runs" "$dir/beside.$cpus.runs")
            row "${mib}MiB" "$cpus" preview "${p}s" "" "${d}s" "$pd" "" "$(mib_of "$(largest "$dir/preview.$cpus.runs")")" "" \
                "  dictbake-preview against dictbake (f); runs $(runs_of "$dir/preview.$cpus.runs")| $(runs_of "$dir/beside.$cpus.runs")"
            verdict="$verdict $(verdict_of "preview$mib/$cpus" 'v <= 1.0' "$pd")"
        done
    fi
    if [ "$KEEP" != 1 ]; then
        rm -rf "$dir"
    else
        clean_outputs "$dir"
    fi
done
if [ -n "$peaks" ]; then
    spread=$(echo $peaks | tr ' ' '\n' | awk 'min == "" || $1 < min {min = $1} $1 > max {max = $1} END {print max - min}')
    echo "peak RSS over the books ($FIRST_CPUS cpus, fresh): $(for k in $peaks; do printf '%s ' "$(mib_of "$k")"; done)MiB, spread $(mib_of "$spread") MiB" >> "$SUMMARY"
    verdict="$verdict $(verdict_of peak-flat 'v <= 512' "$spread")"
fi

# dictbake-dump on a book that FreePWING builds from generated entries
# (tools/makeentries, tests/dump/book/make-book.sh) and on an ebzip copy
# of it, each against cat of every file of its book into a pipe (cat
# straight to /dev/null may hand the pages over without reading them),
# alternately and pinned to each processor count of BENCH_DUMP_CPUS.
# Needs libeb, FreePWING and ebzip.
DUMPER=$REL/src/dump/dictbake-dump
if [ "$DUMP_MIB" != 0 ] && command -v fpwmake >/dev/null 2>&1 && command -v ebzip >/dev/null 2>&1 &&
    cmake --build --preset release -j "$JOBS" --target dictbake-dump >/dev/null 2>&1; then
    dir=$BENCH/epwing$DUMP_MIB
    stamp="$(cat tools/makeentries tests/dump/book/*.pl tests/dump/book/make-book.sh | md5sum | cut -d' ' -f1) $DUMP_MIB $SEED ebzip"
    if [ "$KEEP" = 1 ] && [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ]; then
        echo "bench: reusing $dir"
    else
        rm -rf "$dir"
        mkdir -p "$dir/zipped"
        echo "bench: FreePWING book of about $DUMP_MIB MiB (generated entries; this takes a while)"
        tools/makeentries --mib "$DUMP_MIB" --entries $((DUMP_MIB * 2500)) --seed "$SEED" > "$dir/entries.txt"
        tests/dump/book/make-book.sh "$dir/entries.txt" tests/dump/book/gaiji.txt "$dir/book"
        ebzip -q -k -f -l 2 -o "$dir/zipped" "$dir/book"
        echo "$stamp" > "$dir/stamp"
    fi
    book_mib=$(awk -v b="$(stat -c %s "$dir/book/dumptest/data/honmon")" 'BEGIN {printf "%.0f", b / 1048576}')
    for cpus in $DUMP_CPUS; do
        prefix=$(pin "$cpus")
        for book in book zipped; do
            runs=$dir/$book.$cpus
            rm -rf "$dir/dump" "$runs".*runs*
            "$DUMPER" "$dir/$book" "$dir/dump" > "$dir/dump.txt" 2>&1 || { echo "bench: dictbake-dump failed on $book" >&2; exit 1; }
            for i in $(seq "$RUNS"); do
                rm -rf "$dir/dump"
                sync
                $PEAKRSS "$runs.dump.runs" $prefix "$DUMPER" "$dir/$book" "$dir/dump" > /dev/null 2>&1
                sync
                $PEAKRSS "$runs.cat.runs" $prefix sh -c "find '$dir/$book' -type f -exec cat {} + | wc -c > /dev/null"
            done
            rm -rf "$dir/dump"
            d=$(median "$runs.dump.runs")
            c=$(median "$runs.cat.runs")
            dc=$(pair_ratio "$runs.dump.runs" "$runs.cat.runs")
            name="ep${book_mib}MiB"
            if [ "$book" = zipped ]; then name="ebz${book_mib}MiB"; fi
            row "$name" "$cpus" dump "${d}s" "" "${c}s" "$dc" "" "$(mib_of "$(largest "$runs.dump.runs")")" "" \
                "  dictbake-dump against cat of the book's files (f)"
            verdict="$verdict $(verdict_of "dump-$book/$cpus" 'v <= 3' "$dc")"
        done
    done
    if [ "$KEEP" != 1 ]; then rm -rf "$dir"; fi
else
    echo "bench: dictbake-dump not measured (BENCH_DUMP_MIB=0, or libeb, FreePWING or ebzip missing)"
fi
# The gaiji recognizer (src/glyph) on BENCH_GLYPHS glyphs drawn at random
# from its references, each moved by one dot and its strokes thickened by
# one (glyphbench --perturb), on one processor: top 1, top 5, the share of
# sure guesses and how many of them are right, and the time per glyph.
GLYPHS=${BENCH_GLYPHS:-5000}
if [ "$GLYPHS" != 0 ] &&
    cmake --build --preset release -j "$JOBS" --target glyphbench glyph_data >/dev/null 2>&1; then
    echo "bench: the gaiji recognizer on $GLYPHS glyphs drawn from its references"
    one=""
    [ "$CPUS" = all ] || one=$(pin 1)
    $one "$REL/tools/glyphs/glyphbench" --perturb --count "$GLYPHS" --seed "$SEED" \
        "$REL/src/preview/glyphs.dat" "$REL/glyph-refs.hex" > "$BENCH/glyphs.txt"
    sed 's/^/gaiji /' "$BENCH/glyphs.txt" >> "$SUMMARY"
    seconds=$(sed -n 's/.* glyphs in \([0-9.]*\) s.*/\1/p' "$BENCH/glyphs.txt")
    verdict="$verdict $(verdict_of gaiji "v <= 5 * $GLYPHS / 5000" "$seconds")"
else
    echo "bench: the gaiji recognizer not measured (BENCH_GLYPHS=0, or no reference data: tools/install-deps glyphs)"
fi
{
    echo "goals: 256 MiB, 6 cpus: d/f <= 0.6 rerun, <= 0.55 fresh; 2 cpus: d/b <= 0.85; 1 cpu: d/b <= 1;"
    echo "       1 GiB, 6 cpus: d/f <= 0.5; peak RSS <= 8 MiB, spread over the books <= 0.5 MiB;"
    echo "       preview / dictbake <= 1 on 6 and 2 cpus; dictbake-dump / cat <= 3 for both books;"
    echo "       the gaiji recognizer: 5,000 glyphs in at most 5 s on 1 cpu"
    echo "verdict:$verdict"
} >> "$SUMMARY"
cat "$SUMMARY"
cat "$SUMMARY" >> "$RESULTS"
echo "bench: results appended to $RESULTS"
