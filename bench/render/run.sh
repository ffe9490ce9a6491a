#!/usr/bin/env bash
# Whole-render benchmark: MIDI files of sustained notes rendered by
# veltrane-render (effects off, then a heavy chain) and by FluidSynth's fast
# file renderer on one core, with the ratio of their CPU cost. See README.md.
#
# Usage: bench/render/run.sh [options] [BUILD_DIR]
#   --seconds S      length of each file (default 30)
#   --voices "LIST"  sustained notes per file (default "1 16 64 256")
#   --program N      our program to play (default 0; pick a sustained sound)
#   --repeat R       runs per measurement, the fastest counts (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
seconds=30
voices="1 16 64 256"
program=0
repeat=3
rate=44100
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2

while (($# > 0)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --voices) voices=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
for number in "$seconds" "$program" "$repeat"; do
  [[ "$number" =~ ^[0-9]+$ ]] || { echo "run.sh: '$number' is not a whole number" >&2; exit 2; }
done
for n in $voices; do
  if ! [[ "$n" =~ ^[0-9]+$ ]] || ((n < 1 || n > 256)); then
    echo "run.sh: voice count '$n' is not 1 to 256" >&2
    exit 2
  fi
done

# The peer: Debian's FluidSynth and its General MIDI sound font.
if ! command -v fluidsynth >/dev/null || [[ ! -r "$soundfont" ]]; then
  echo "Installing fluidsynth and fluid-soundfont-gm ..." >&2
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y fluidsynth fluid-soundfont-gm >/dev/null
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y fluidsynth fluid-soundfont-gm >/dev/null
  fi
fi

renderer="$build/bin/veltrane-render"
make_library="$build/bin/veltrane-make-library"
for needed in "$renderer" "$make_library" "$build/Veltrane/Veltrane.so"; do
  [[ -e "$needed" ]] || { echo "run.sh: $needed is missing; build first: scripts/build $build" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-bench.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# Our instrument in a folder of its own, with the factory library and a voice
# limit of 256 so that no note is stolen; settings kept away from the user's.
export XDG_CONFIG_HOME="$work/config"
"$make_library" "$work/Veltrane" --max-voices 256 >/dev/null
cp -- "$build/Veltrane/"*.so "$work/Veltrane/"

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)

# A variable-length number as printf escapes.
vlq() {
  local v=$1 out
  out=$(printf '\\x%02x' $((v & 0x7f)))
  v=$((v >> 7))
  while ((v > 0)); do
    out=$(printf '\\x%02x' $(((v & 0x7f) | 0x80)))$out
    v=$((v >> 7))
  done
  printf '%s' "$out"
}

# A format-0 file at 120 bpm (960 ticks a second): `count` notes start together
# and are held for `length` seconds; keys 36 to 99 on MIDI channels 1 to 4, so
# no key repeats on a channel and the drum channel is never used.
write_sustained_midi() {
  local count=$1 length=$2 out=$3 i ons="" offs="" delta size
  delta=$(vlq $((length * 960)))
  for ((i = 0; i < count; i++)); do
    ons+=$(printf '\\x00\\x%02x\\x%02x\\x64' $((0x90 + i / 64)) $((36 + i % 64)))
    if ((i == 0)); then offs+=$delta; else offs+='\x00'; fi
    offs+=$(printf '\\x%02x\\x%02x\\x00' $((0x80 + i / 64)) $((36 + i % 64)))
  done
  local track="$ons$offs"'\x00\xff\x2f\x00'
  size=$(printf '%b' "$track" | wc -c)
  {
    printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk'
    printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((size >> 24 & 255)) $((size >> 16 & 255)) \
      $((size >> 8 & 255)) $((size & 255)))"
    printf '%b' "$track"
  } >"$out"
}

# User plus system CPU seconds of the fastest of `repeat` runs of a command.
TIMEFORMAT='%3U %3S'
cpu_seconds() {
  local best="" t r
  for ((r = 0; r < repeat; r++)); do
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

effects_off=(--param EffType=0.0758 --param EffMix=0 --param EnsMix=0 --param DelMix1=0 --param DelMix2=0)
effects_heavy=(--param EffType=0.9848 --param EffMix=1 --param EffDepth=0.7 --param EffFeed=0.5
  --param EnsAmount=0.8 --param EnsMix=0.6 --param DelMix1=0.4 --param DelFeed1=0.5
  --param DelMix2=0.4 --param DelFeed2=0.5)

veltrane() {  # midi-file chain-args...
  local midi=$1
  shift
  "${pin[@]}" "$renderer" "$midi" --plugin "$work/Veltrane/Veltrane.so" --program "$program" --tail 0 \
    --format float --rate "$rate" --quiet -o "$work/veltrane.wav" "$@"
}

# Strings on the four channels: a sustained sound, like the sustained notes.
printf 'prog %d 48\n' 0 1 2 3 >"$work/strings.cmd"
fluid() {  # midi-file reverb-and-chorus(0|1)
  "${pin[@]}" fluidsynth -ni -q -T raw -O float -r "$rate" -o synth.cpu-cores=1 -o synth.polyphony=4096 \
    -o player.reset-synth=0 -f "$work/strings.cmd" -R "$2" -C "$2" -F "$work/fluid.raw" "$soundfont" "$1"
}

# Start-up (loading, the first sample set) measured on an empty file and taken off every figure.
write_sustained_midi 0 0 "$work/empty.mid"
veltrane_start=$(cpu_seconds veltrane "$work/empty.mid" "${effects_off[@]}")
fluid_start=$(cpu_seconds fluid "$work/empty.mid" 0)

echo "Whole renders of $seconds s at $rate Hz, fastest of $repeat; start-up taken off:"
echo "veltrane-render $veltrane_start s, fluidsynth $fluid_start s."
echo "CPU per audio second (lower is faster); ns per note-sample = CPU ns / (notes x frames)."
printf '\n%6s  %-7s  %12s %14s  %12s %14s  %8s\n' notes effects "ours cpu/s" "ours ns/n-s" "fluid cpu/s" \
  "fluid ns/n-s" "ours/fluid"
for n in $voices; do
  midi="$work/sustained-$n.mid"
  write_sustained_midi "$n" "$seconds" "$midi"
  # One checked run of each first: a failure stops here, and a silent render is flagged.
  summary=$("$renderer" "$midi" --plugin "$work/Veltrane/Veltrane.so" --program "$program" --tail 0 \
    -o "$work/check.wav" "${effects_off[@]}")
  if [[ "$summary" == *"peak -inf"* ]]; then
    echo "warning: our instrument rendered silence for program $program; its figures mean nothing" >&2
  fi
  fluid "$midi" 0 >/dev/null
  for chain in off heavy; do
    if [[ $chain == off ]]; then
      ours=$(cpu_seconds veltrane "$midi" "${effects_off[@]}")
      theirs=$(cpu_seconds fluid "$midi" 0)
    else
      ours=$(cpu_seconds veltrane "$midi" "${effects_heavy[@]}")
      theirs=$(cpu_seconds fluid "$midi" 1)
    fi
    # FluidSynth renders its release tail too: its audio length comes from its output.
    fluid_seconds=$(awk -v bytes="$(stat -c %s "$work/fluid.raw")" -v rate="$rate" 'BEGIN { print bytes / 8 / rate }')
    awk -v n="$n" -v chain="$chain" -v ours="$ours" -v os="$veltrane_start" -v theirs="$theirs" \
      -v ts="$fluid_start" -v secs="$seconds" -v fsecs="$fluid_seconds" -v rate="$rate" 'BEGIN {
        o = (ours - os) / secs; t = (theirs - ts) / fsecs
        if (o < 0) o = 0
        if (t < 0) t = 0
        ratio = "-"
        if (t > 0) ratio = sprintf("%.2f", o / t)
        printf "%6d  %-7s  %12.5f %14.2f  %12.5f %14.2f  %8s\n", n, chain, o, o * 1e9 / (n * rate),
          t, t * 1e9 / (n * rate), ratio
      }'
  done
done
