#!/bin/bash
# Runs every speed comparison of Quillar against the tool a user would otherwise use and prints
# one table of medians and ratios. The machine's load average is printed before each series:
# numbers taken under load are not comparable with numbers from an idle machine.
#
#   bench/run-all.sh [--rounds N] [--recordings N] [--seconds N] [--quick] [--keep DIR]
#
#   --rounds N      rounds of every interleaved series (default 5; the scan's head/tail read
#                   and scan four times as many); the median counts
#   --recordings N  recordings on the scanned card (default 1250, that is 2500 movies)
#   --seconds N     length of the movies of join, split and conversion (default 60)
#   --quick         a small run to try the script: 100 recordings, 10 s movies, 3 rounds
#   --keep DIR      write the inputs into DIR and keep them for later runs
#
# Needs a build (QUILLAR_BUILD_DIR, default ./build) with the benchmarks, ffmpeg/ffprobe, a C
# compiler (for the bare head-and-tail reader) and python3 (to drop a file's cached pages, for
# the cold runs; no root needed). Every series runs its contenders in turn within each round,
# so that a change of load touches all of them alike (the scan's ffprobe loop has rounds of
# its own, see there).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${QUILLAR_BUILD_DIR:-$here/../build}
rounds=5 recordings=1250 seconds=60 keep=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --recordings) recordings=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --quick) rounds=3 recordings=100 seconds=10; shift ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
cli=$build/cli/quillar-cli
for p in "$cli" "$build/bench/catalogue_scan_bench" "$build/bench/join_bench" \
         "$build/bench/bench_models_panorama" "$build/bench/bench_convert"; do
  [ -x "$p" ] || { echo "missing $p: build it first" >&2; exit 1; }
done

if [ -n "$keep" ]; then work=$keep; mkdir -p "$work"; else
  work=$(mktemp -d /tmp/quillar-run-all-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
fi

load() { echo "  (load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores)"; }
now() { date +%s%N; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
rows=()
row() { rows+=("$(printf '| %-34s | %-28s | %-28s | %s |' "$1" "$2" "$3" "$4")"); }

# ---- references -------------------------------------------------------------------------------
# The floor of a scan: 260 bytes at the head and 100 at the end of every movie, nothing else.
cat > "$work/headtail.c" <<'EOF'
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
int main(void) {
    char path[4096], head[260], tail[100];
    long files = 0;
    while (fgets(path, sizeof path, stdin)) {
        path[strcspn(path, "\n")] = 0;
        int fd = open(path, O_RDONLY);
        if (fd < 0) continue;
        struct stat st;
        fstat(fd, &st);
        if (pread(fd, head, sizeof head, 0) > 0 && pread(fd, tail, sizeof tail, st.st_size - 100) > 0) files++;
        close(fd);
    }
    printf("%ld\n", files);
    return 0;
}
EOF
cc -O2 -o "$work/headtail" "$work/headtail.c"
# Starts a command N times (its output discarded) and prints the median milliseconds of a start.
cat > "$work/spawn.c" <<'EOF2'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
extern char **environ;
static int less(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}
int main(int argc, char **argv) {
    if (argc < 3) return 2;
    int n = atoi(argv[1]);
    if (n < 1) return 2;
    double *t = malloc(sizeof(double) * n);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    for (int i = 0; i < n; i++) {
        struct timespec a, b;
        pid_t pid;
        int status;
        clock_gettime(CLOCK_MONOTONIC, &a);
        if (posix_spawn(&pid, argv[2], &fa, NULL, argv + 2, environ) != 0) { perror(argv[2]); return 1; }
        waitpid(pid, &status, 0);
        clock_gettime(CLOCK_MONOTONIC, &b);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) { fprintf(stderr, "%s failed\n", argv[2]); return 1; }
        t[i] = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    }
    qsort(t, n, sizeof(double), less);
    printf("%.3f\n", n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2);
    return 0;
}
EOF2
cc -O2 -o "$work/spawn" "$work/spawn.c"
# Drops the cached pages of the files listed on standard input (cold runs).
drop() { python3 -c '
import os, sys
for p in sys.stdin:
    fd = os.open(p.strip(), os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)' < "$1"; }
# Milliseconds one command takes (its output discarded).
ms() { local a b; a=$(now); "$@" > /dev/null; b=$(now); calc "($b - $a) / 1e6"; echo; }
# Kilobytes a command reads from the disk (cold: after drop).
readkb() { /usr/bin/time -f '%I' "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1 / 2}'; }

# ---- scan ----------------------------------------------------------------------------------------
echo "== scan: a card of $recordings recordings ($((recordings * 2)) movies)"
if [ ! -d "$work/scan/card" ]; then
  "$build/bench/catalogue_scan_bench" --recordings "$recordings" --ffprobe 1 --repeat 1 --dir "$work/scan" > "$work/scan.log"
  : > "$work/scan/card/KV20GW_KV20GS_Viewer_download.url"
fi
card=$work/scan/card
find "$card/" -name '*.MP4' | sort > "$work/movies.txt"
[ -s "$work/movies.txt" ] || { echo "no movies on $card" >&2; exit 1; }
awk 'NR % 50 == 1' "$work/movies.txt" > "$work/probe.txt"  # ffprobe on every 50th movie
probes=$(wc -l < "$work/probe.txt"); movies=$(wc -l < "$work/movies.txt")
# A scan takes a fraction of a second and its time varies from run to run by a tenth: the
# head/tail read and the scan run four times as many rounds as the rest.
scanRounds=$((rounds * 4))
# The ffprobe loop runs after the rounds of the head/tail read and the scan, not between them: it
# takes seconds, and a machine that reclaims page-cache pages it finds idle (DAMON) would empty
# the cache of the warm rounds meanwhile. The warm rounds start after one untimed run of each.
for temp in cold warm; do
  load
  : > "$work/floor.$temp"; : > "$work/ours.$temp"; : > "$work/probe.$temp"
  if [ $temp = warm ]; then
    "$work/headtail" < "$work/movies.txt" > /dev/null
    "$cli" scan --all --json "$card" > /dev/null
  fi
  for ((r = 0; r < scanRounds; r++)); do
    [ $temp = cold ] && drop "$work/movies.txt"
    ms "$work/headtail" < "$work/movies.txt" >> "$work/floor.$temp"
    [ $temp = cold ] && drop "$work/movies.txt"
    ms "$cli" scan --all --json "$card" >> "$work/ours.$temp"
  done
  for ((r = 0; r < rounds; r++)); do
    [ $temp = cold ] && drop "$work/probe.txt"
    a=$(now); while read -r f; do
      ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames:format=size,duration -of csv=p=0 "$f"
    done < "$work/probe.txt" > /dev/null; b=$(now)
    echo "$(calc "($b - $a) / 1e6 * $movies / $probes")" >> "$work/probe.$temp"
  done
  f=$(median < "$work/floor.$temp"); o=$(median < "$work/ours.$temp"); p=$(median < "$work/probe.$temp")
  printf '  %s: head/tail read %.1f ms, quillar-cli scan %.1f ms, ffprobe loop ~%.0f ms\n' $temp "$f" "$o" "$p"
  row "scan --all --json, $temp" "$(printf '%.0f ms = %.2fx floor' "$o" "$(calc "$o / $f")")" \
      "$(printf 'ffprobe loop %.0fx slower' "$(calc "$p / $o")")" "$(printf 'floor %.0f ms; goal <= 3x' "$f")"
done
drop "$work/movies.txt"; floorkb=$(readkb "$work/headtail" < "$work/movies.txt")
drop "$work/movies.txt"; ourkb=$(readkb "$cli" scan --all --json "$card")
printf '  cold bytes read: head/tail %s KiB, quillar-cli scan %s KiB (%.1f KiB per movie)\n' "$floorkb" "$ourkb" "$(calc "$ourkb / $movies")"
row "scan, bytes read cold" "$(printf '%.1f KiB per movie' "$(calc "$ourkb / $movies")")" \
    "$(printf 'floor %.1f KiB per movie' "$(calc "$floorkb / $movies")")" "pages of 4 KiB"

# ---- start-up --------------------------------------------------------------------------------------
# Timed by a small program that starts the command itself, many times, so that the shell's own
# forks are not counted; /bin/true by the same method is the cost of starting any program.
echo "== start-up of the commands that decode nothing"
load
mlist=$(head -1 "$work/movies.txt")
startup() { "$work/spawn" $((rounds * 40)) "$@"; }
t=$(startup /bin/true)
h=$(startup "$cli" --help)
i=$(startup "$cli" info --json "$mlist")
libs=$(LD_DEBUG=libs "$cli" --help 2>&1 >/dev/null | grep -c 'calling init:' || true)
printf '  /bin/true %.2f ms, quillar-cli --help %.2f ms, info --json of one movie %.2f ms, %s shared libraries\n' "$t" "$h" "$i" "$libs"
row "quillar-cli --help" "$(printf '%.1f ms, %s libraries' "$h" "$libs")" "$(printf '/bin/true %.1f ms' "$t")" "goal <= 10 ms"
row "quillar-cli info --json, one movie" "$(printf '%.1f ms' "$i")" "$(printf '/bin/true %.1f ms' "$t")" "goal <= 10 ms"

# ---- join and save (split) ---------------------------------------------------------------------
echo "== join 10 recordings and split a combined movie ($seconds s)"
load
"$build/bench/join_bench" --seconds "$seconds" --runs "$rounds" --inputs "$work/join" | tee "$work/join.log"
for what in join split; do
  line=$(grep "^$what *wall" "$work/join.log" || true)
  ours=$(sed -n 's/.*ours \([0-9.]*\) s.*/\1/p' <<< "$line"); cp=$(sed -n 's/.*cp \([0-9.]*\) s.*/\1/p' <<< "$line")
  tool=$(sed -n 's/.*, \(ffmpeg-[a-z]*\) \([0-9.]*\) s.*/\1 \2/p' <<< "$line")
  [ -n "$ours" ] && row "$what (medians of $rounds)" "$(printf '%.3f s = %.2fx cp' "$ours" "$(calc "$ours / $cp")")" \
      "${tool% *} $(printf '%.2fx ours' "$(calc "${tool#* } / $ours")")" "$(printf 'cp %.3f s' "$cp")"
done

# ---- unroll -------------------------------------------------------------------------------------------
echo "== unroll 1856 x 1856 fisheye -> 1920 x 960"
load
"$build/bench/bench_models_panorama" --frames $((rounds * 12)) | tee "$work/unroll.log"
yuv=$(grep 'yuv420p:' "$work/unroll.log" | head -1 | awk '{print $(NF-1), $NF}')
v360=$(grep '^ffmpeg v360' "$work/unroll.log" | awk '{print $5, $6}')
row "unroll, yuv420p (ms/frame wall cpu)" "$yuv" "v360 $v360" "goal <= 2 ms wall, <= 3 ms cpu"

# ---- conversion -----------------------------------------------------------------------------------
echo "== convert $seconds s for upload"
load
"$build/bench/bench_convert" --seconds "$seconds" | tee "$work/convert.log"
row "convert, whole command" "$(grep '^ratio ours / encoding' "$work/convert.log" | cut -d: -f2 | cut -d'(' -f1)" \
    "v360: $(grep '^ratio quillar / v360' "$work/convert.log" | cut -d: -f2 | cut -d'(' -f1)" "goal <= 1.05x encoding alone"

# ---- table ----------------------------------------------------------------------------------------
echo
echo "Medians of $rounds interleaved rounds; load average now $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
printf '| %-34s | %-28s | %-28s | %s |\n' "Work" "Quillar" "Reference" "Limit / goal"
printf '|%s|%s|%s|%s|\n' "------------------------------------" "------------------------------" "------------------------------" "------"
printf '%s\n' "${rows[@]}"
