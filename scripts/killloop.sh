#!/usr/bin/env bash
# Kills a station with SIGKILL inside the saves of its stop, again and
# again, and checks what each next start finds: every data file whole (the
# station says nothing of a damaged file and keeps no ".damaged-" copy;
# the pictures read as BMP) and no temporary of a write left behind once it
# has started. Not part of the test command.
#
#   bash scripts/killloop.sh [kills (100)]
#
# The stop's saves begin about a second after SIGTERM (the calibration
# tables' pauses come first), so the kill is timed from the stop's renames,
# which strace (attached to the station's main thread for its stop)
# reports with the creation of each temporary: every other kill falls a
# random time after a random one of the renames, the others just after the
# creation of a random temporary made after the first rename, so that the
# kills spread over all of the saves and many fall inside a write. A kill
# that leaves a temporary (".<name>.tmp-XXXXXX") fell inside a write,
# between its temporary's creation and its rename.
#
# The station runs without a window on 127.0.0.233 (setting BindAddress)
# with the recorder stand-in synthesising a storm, in a fresh folder with
# its own HOME. KILLLOOP_BUILD names an already built build folder (else
# the plain build is brought up to date); KILLLOOP_SEED repeats the random
# moments. Attaching strace needs the right to trace the station (root, or
# kernel.yama.ptrace_scope 0).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-100}
seed=${KILLLOOP_SEED:-$RANDOM}
RANDOM=$seed
. "$repo/scripts/stationfolder.sh"
find_station_build "${KILLLOOP_BUILD:-}"
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }

pid=
tracer=
waiter=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  remove_station_folder
}
trap cleanup EXIT
new_station_folder "$recorder" 127.0.0.233 "Kill loop" 5 7
# Two listed stations (where nothing listens), so that the list has lines.
{
  printf 'Station 01; 005.20000; 50.60000; MAP_2000.BMP; pSD1.dat; 127.2.0.1; Alpha;  00.00;  1.00;  0000000; ; \r\n'
  printf 'Station 02; 005.60000; 49.70000; MAP_2000.BMP; pSD2.dat; 127.2.0.2; Beta;  00.00;  1.00;  0000000; ; \r\n'
  for i in $(seq 3 100); do
    printf 'Station %02d; 000.00000; 00.00000; MAP_2000.BMP; pSD%d.dat; 0.0.0.0; ;  00.00;  1.00;  0000000; ; \r\n' "$i" "$i"
  done
} >"$station/StationList.dat"

starts=0
# Starts the station and waits for its start line; its output goes to
# out<N>.txt, its error lines (a damaged file is said there) to err<N>.txt.
# A shell of its own waits for it and keeps its exit status (137: killed).
start() {
  starts=$((starts + 1))
  rm -f "$root/pid" "$root/status"
  (
    cd "$station"
    env HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_RUNTIME_DIR="$root/run" \
      QT_QPA_PLATFORM=offscreen "$bin" --no-window >"$root/out$starts.txt" 2>"$root/err$starts.txt" &
    echo $! >"$root/pid"
    code=0
    wait $! || code=$?
    echo "$code" >"$root/status"
  ) 2>/dev/null &
  waiter=$!
  for _ in $(seq 600); do
    [ -s "$root/pid" ] && break
    sleep 0.01
  done
  pid=$(<"$root/pid")
  for _ in $(seq 600); do
    grep -q 'Peltrovan: station folder' "$root/out$starts.txt" "$root/err$starts.txt" 2>/dev/null && return 0
    [ -e "$root/status" ] && break
    sleep 0.05
  done
  echo "start $starts: no start line" >&2
  cat "$root/out$starts.txt" "$root/err$starts.txt" >&2
  exit 1
}
running() { [ ! -e "$root/status" ]; }
# Waits for the station's end; `status` is its exit status (137: killed).
gone() {
  for _ in $(seq 400); do
    if ! running; then
      wait "$waiter" 2>/dev/null || true
      status=$(<"$root/status")
      return 0
    fi
    sleep 0.05
  done
  echo "the station did not end" >&2
  exit 1
}
temporaries() {
  find "$station" "$station/pSD" -maxdepth 1 -type f -regextype posix-extended \
    -regex '.*/\.[^/]+\.tmp-[A-Za-z0-9]{6}' 2>/dev/null | wc -l
}
# Attaches strace to the station for the creations and renames of its
# files; returns once attached.
trace() {
  : >"$root/trace.txt"
  # The saves run on the station's main thread: only it is traced, not its
  # other threads nor the recorder it starts.
  strace -ttt -e trace=openat,rename,renameat,renameat2 -e signal=none -o "$root/trace.txt" -p "$pid" \
    2>"$root/strace.txt" &
  tracer=$!
  for _ in $(seq 200); do
    grep -q 'attached' "$root/strace.txt" 2>/dev/null && return 0
    sleep 0.01
  done
  echo "strace could not attach to the station:" >&2
  cat "$root/strace.txt" >&2
  exit 1
}
renames() { grep -c 'rename.*\.tmp-' "$root/trace.txt" 2>/dev/null || true; }
# The time in microseconds, without starting a process (that took longer
# than the saves' steps on a loaded machine).
clock() { now=${EPOCHREALTIME//[.,]/}; }
# Waits, spinning, until the trace holds `k` lines that match the pattern
# (after SIGTERM), or the station has ended; t0 is the time of the last.
after_lines() {
  local pattern=$1 k=$2 seen=0 line part=
  local fd
  exec {fd}<"$root/trace.txt"
  clock
  local deadline=$((now + 10000000))
  while [ "$seen" -lt "$k" ]; do
    if IFS= read -r -u "$fd" line; then
      line=$part$line
      part=
      if [[ $line == $pattern ]]; then
        seen=$((seen + 1))
      elif [[ $line == *+++* ]]; then
        break
      fi
    else
      part=$part$line
      clock
      [ "$now" -lt "$deadline" ] || break
    fi
  done
  exec {fd}<&-
  clock
  t0=$now
}
renamed='*rename*.tmp-*'
created='*openat*.tmp-*O_CREAT*'
# What the start just made found: a damaged file said on its error output,
# a copy kept, a picture that does not read; 1 for any.
check() {
  local bad=0
  if grep -q 'does not read to its end' "$root/err$starts.txt"; then
    bad=1
    grep 'does not read to its end' "$root/err$starts.txt" >&2
  fi
  if [ -n "$(find "$station" "$station/pSD" -maxdepth 1 -name '*.damaged-*' 2>/dev/null)" ]; then bad=1; fi
  if command -v identify >/dev/null; then
    for p in picture5.bmp PicSync.bmp; do
      if [ -e "$station/$p" ] && ! identify "$station/$p" >/dev/null 2>&1; then
        bad=1
        echo "start $starts: $p does not read" >&2
      fi
    done
  fi
  echo "$bad"
}

# A first run and a clean, traced stop time the stop's renames: the span
# from its first rename of a temporary to its last.
start
sleep 3
trace
kill -TERM "$pid"
gone
wait "$tracer" 2>/dev/null || true
span_ms=$(grep 'rename.*\.tmp-' "$root/trace.txt" | awk '{ t = $1 + 0; if (!first) first = t; last = t }
  END { printf "%d", (last - first) * 1000 }')
[ "$span_ms" -gt 0 ] || { echo "no renames seen in the clean stop" >&2; cat "$root/trace.txt" >&2; exit 1; }
writes=$(renames)
echo "a clean stop: $writes renames of temporaries, $span_ms ms from the first to the last (seed $seed)"
[ "$writes" -gt 1 ] || { echo "a clean stop renamed fewer than two temporaries" >&2; exit 1; }
# Every other kill falls after the k-th rename of the stop (k from 1 to one
# before the last), within the mean gap between two renames; the others
# just after the k-th temporary made after the first rename (k from 2 to
# the last), within 1 ms, inside its write unless that write is quicker.
gap_us=$((span_ms * 1000 / (writes - 1)))
declare -A left_by=()

inside_saves=0 inside_write=0 after_end=0 damaged_starts=0 left_after_start=0 no_rename=0 renames_before=0
start
for k in $(seq "$kills"); do
  [ "$(check)" = 0 ] || damaged_starts=$((damaged_starts + 1))
  left=$(temporaries)
  [ "$left" = 0 ] || { left_after_start=$((left_after_start + 1)); echo "start $starts: $left temporaries left" >&2; }
  sleep "0.$((RANDOM % 9 + 1))"
  trace
  kill -TERM "$pid"
  if [ $((k % 2)) = 1 ]; then
    after_lines "$renamed" $((RANDOM % (writes - 1) + 1))
    delay_us=$(((RANDOM * 32768 + RANDOM) % (gap_us + 1)))
  else
    after_lines "$created" $((RANDOM % (writes - 1) + 2))
    delay_us=$((RANDOM % 1001))
  fi
  until clock && [ $((now - t0)) -ge "$delay_us" ]; do :; done
  kill -KILL "$pid" 2>/dev/null || true
  gone
  wait "$tracer" 2>/dev/null || true
  if [ "$(renames)" = 0 ]; then
    no_rename=$((no_rename + 1))
  elif [ "$status" = 137 ]; then
    inside_saves=$((inside_saves + 1))
    renames_before=$((renames_before + $(renames)))
  else
    after_end=$((after_end + 1))
  fi
  if [ "$(temporaries)" != 0 ]; then
    inside_write=$((inside_write + 1))
    for t in $(find "$station" "$station/pSD" -maxdepth 1 -type f -name '.*.tmp-*' -printf '%f\n'); do
      t=${t#.}
      t=${t%.tmp-*}
      left_by[$t]=$((${left_by[$t]:-0} + 1))
    done
  fi
  [ $((k % 10)) = 0 ] && echo "$k kills"
  start
done
[ "$(check)" = 0 ] || damaged_starts=$((damaged_starts + 1))
left=$(temporaries)
[ "$left" = 0 ] || left_after_start=$((left_after_start + 1))
kill -TERM "$pid"
gone
pid=

files=$(find "$station" "$station/pSD" -maxdepth 1 -type f \( -name '*.dat' -o -name '*.bmp' \) | wc -l)
echo "kills: $kills (seed $seed); inside the saves (after the first rename, before the station ended):" \
  "$inside_saves, after $renames_before renames in all; inside a write (a temporary left): $inside_write;" \
  "after the station had ended: $after_end; before any rename: $no_rename"
echo -n "temporaries left by the kills, by file:"
for t in "${!left_by[@]}"; do echo -n " $t ${left_by[$t]}"; done
echo
echo "starts after a kill that found a damaged file or a picture that does not read: $damaged_starts" \
  "(of $kills; $files data files and pictures each time)"
echo "starts that left a temporary behind: $left_after_start"
[ "$damaged_starts" = 0 ] && [ "$left_after_start" = 0 ]
