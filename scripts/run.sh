#!/usr/bin/env bash
# Builds the station and starts it in a station folder. A first run sets the
# folder up as a demonstration station: the recorder stand-in synthesises a
# storm instead of listening to a sound card.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bash "$repo/scripts/deps.sh"

cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" -j "$(nproc)" --target peltrovan sonvelt bmp2png

station=${PELTROVAN_STATION:-$repo/run}
mkdir -p "$station"
station=$(cd "$station" && pwd -P)
# One station per folder: while another one runs here (it holds the lock
# file), nothing of it is touched, its recorder included.
exec 9>>"$station/.peltrovan.lock"
if ! flock -n 9; then
  echo "run.sh: another station is already running in $station" >&2
  exit 1
fi
# The recorder outlives the station, as a real recorder does. One left
# running in this folder by the previous session would write into the same
# sample file as the one the station starts now, so it is stopped first.
recorder=$(readlink -f "$repo/build/tools/Sonvelt" 2>/dev/null || true)
stopped=()
for proc in /proc/[0-9]*; do
  if [ -n "$recorder" ] && [ "$(readlink "$proc/cwd" 2>/dev/null)" = "$station" ] &&
     [ "$(readlink -f "$proc/exe" 2>/dev/null)" = "$recorder" ]; then
    kill -TERM "${proc#/proc/}" 2>/dev/null || true
    stopped+=("${proc#/proc/}")
  fi
done
# It holds the sample file's lock until it has ended; the station's new
# recorder would find it still taken.
for _ in $(seq 50); do
  alive=0
  for pid in "${stopped[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
  [ "$alive" = 0 ] && break
  sleep 0.1
done
# The station starts its recorder as "Sonvelt.exe" and finds it in its
# working folder; keep the link pointing at the freshly built stand-in.
ln -sf "$repo/build/tools/Sonvelt" "$station/Sonvelt"
# Likewise the picture converter that publishing starts as "Bmp2Png.exe".
ln -sf "$repo/build/tools/Bmp2Png" "$station/Bmp2Png"
if [ ! -f "$station/sonvelt.conf" ]; then
  cat >"$station/sonvelt.conf" <<'CONF'
# Recorder stand-in: demonstration storm. For a sound card, replace this
# file's content with "source = alsa" (and "device = hw:1,0" if needed).
source = storm
latitude = 50.93272
longitude = 4.43579
rate = 0.5
max_km = 800
noise = 20
seed = 1
CONF
fi

# Without a display the station runs without a window by itself.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
cd "$station"
# The station takes the folder's lock itself.
exec 9>&-
exec "$repo/build/app/peltrovan"
