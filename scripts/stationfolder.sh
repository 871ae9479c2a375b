# What the scripts that run a real station share (sourced, not run): the
# program and its recorder, and a fresh folder for them: the station folder
# with the recorder stand-in synthesising a storm, a HOME of its own with
# the station's settings file, and a private runtime folder, all in one
# temporary folder that goes again at the end. `repo` names the checkout.
#
#   find_station_build [BUILD]
#     sets `bin` (the program) and `recorder` from BUILD, a build folder
#     already built; without one, the plain build ($repo/build) is
#     brought up to date first.
#   new_station_folder RECORDER ADDRESS NAME RATE SEED
#     sets `root` and `station` ($root/work); the station binds ADDRESS
#     (setting BindAddress), is called NAME and stands at 50.93272 N
#     4.43579 E, where the storm falls with RATE strikes a second (SEED);
#     $root/home is its HOME, $root/run its XDG_RUNTIME_DIR.
#   remove_station_folder
#     stops what still runs in the station folder (the recorder outlives
#     its station) and removes $root.

find_station_build() {
  local build=${1:-}
  if [ -z "$build" ]; then
    build=$repo/build
    bash "$repo/scripts/deps.sh"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$(nproc)" --target peltrovan sonvelt >/dev/null
  fi
  build=$(cd "$build" && pwd)
  bin=$build/app/peltrovan
  recorder=$build/tools/Sonvelt
  [ -x "$bin" ] && [ -x "$recorder" ] || { echo "no station in $build (app/peltrovan, tools/Sonvelt)" >&2; exit 1; }
}

new_station_folder() {
  local recorder=$1 address=$2 name=$3 rate=$4 seed=$5
  root=$(mktemp -d)
  station=$root/work
  mkdir -p "$station" "$root/home/.config/Peltrovan" "$root/run"
  chmod 700 "$root/run"
  ln -s "$recorder" "$station/Sonvelt"
  cat >"$station/sonvelt.conf" <<CONF
source = storm
latitude = 50.93272
longitude = 4.43579
rate = $rate
min_km = 20
max_km = 600
noise = 20
seed = $seed
CONF
  cat >"$root/home/.config/Peltrovan/Peltrovan.ini" <<INI
[Peltrovan/Network]
BindAddress=$address
[Peltrovan/Setting]
StationName=$name
Latitude=50.93272
Longitude=4.43579
INI
}

remove_station_folder() {
  [ -n "${root:-}" ] || return 0
  local p
  for p in /proc/[0-9]*; do
    if [ "${p#/proc/}" != "$$" ] && [ "$(readlink "$p/cwd" 2>/dev/null)" = "$station" ]; then
      kill -TERM "${p#/proc/}" 2>/dev/null || true
    fi
  done
  sleep 0.5
  rm -rf "$root"
}
