#!/usr/bin/env bash
# Whole-render benchmark on equal terms: MIDI files of sustained notes rendered
# by veltrane-render and by FluidSynth's fast file renderer, one core each, with
# the same number of sounding voices and the same block size on both sides,
# FluidSynth with linear and with its default interpolation. See README.md.
#
# Usage: bench/render/run.sh [options] [BUILD_DIR]
#   --seconds S        length of each file (default 30)
#   --voices "LIST"    sustained notes per file (default "1 16 64 256")
#   --blocks "LIST"    frames per processReplacing call (default "32 64 256 512")
#   --program N        our program (default 26, "Jazz Organ": one looped zone per key)
#   --peer-program N   FluidSynth's GM program (default 18, Rock Organ: one voice per key)
#   --repeat R         runs per figure, the fastest counts (default 3)
#   --core C           the core both renderers are pinned to (default 0)
#   --heavy            also our heavy effect chain against FluidSynth's reverb and chorus
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
seconds=30
voices="1 16 64 256"
blocks="32 64 256 512"
program=26
peer_program=18
repeat=3
core=0
heavy=0
rate=44100
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2

while (($# > 0)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --voices) voices=$2; shift 2 ;;
    --blocks) blocks=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --peer-program) peer_program=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    --heavy) heavy=1; shift ;;
    -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
for number in "$seconds" "$program" "$peer_program" "$repeat" "$core"; do
  [[ "$number" =~ ^[0-9]+$ ]] || { echo "run.sh: '$number' is not a whole number" >&2; exit 2; }
done
((seconds >= 1 && repeat >= 1 && peer_program <= 127)) || { echo "run.sh: --seconds and --repeat start at 1, --peer-program ends at 127" >&2; exit 2; }
for n in $voices; do
  if ! [[ "$n" =~ ^[0-9]+$ ]] || ((n < 1 || n > 256)); then
    echo "run.sh: voice count '$n' is not 1 to 256" >&2
    exit 2
  fi
done
for b in $blocks; do
  if ! [[ "$b" =~ ^[0-9]+$ ]] || ((b < 1 || b > 8192)); then
    echo "run.sh: block size '$b' is not 1 to 8192" >&2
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
plugin="$work/Veltrane/Veltrane.so"

pin=()
command -v taskset >/dev/null && pin=(taskset -c "$core")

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

# The MIDI note of the i-th of a file's notes, and its channel (0 to 3): keys
# 36 to 99, so no key repeats on a channel and the drum channel is never used.
note_of() { echo $((36 + $1 % 64)); }
channel_of() { echo $(($1 / 64)); }

# A format-0 file at 120 bpm (960 ticks a second): `count` notes of velocity
# 100 start together and are held for `length` seconds.
write_sustained_midi() {
  local count=$1 length=$2 out=$3 i ons="" offs="" delta size
  delta=$(vlq $((length * 960)))
  for ((i = 0; i < count; i++)); do
    ons+=$(printf '\\x00\\x%02x\\x%02x\\x64' $((0x90 + $(channel_of "$i"))) "$(note_of "$i")")
    if ((i == 0)); then offs+=$delta; else offs+='\x00'; fi
    offs+=$(printf '\\x%02x\\x%02x\\x00' $((0x80 + $(channel_of "$i"))) "$(note_of "$i")")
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

# Our voices for the file's notes: one per zone of the program's set whose key
# and velocity ranges hold the note (key = MIDI note + 12).
our_voice_count() {
  local count=$1 set shown line name file i keys=""
  # The parameter shows the set's name, cut short, or its number when it has none.
  shown=$("$renderer" --plugin "$plugin" --program "$program" --info 2>/dev/null |
    awk '$2 == "\"Multisample\"" { gsub(/"/, "", $NF); print $NF }')
  if [[ "$shown" =~ ^[0-9]+$ ]]; then
    set=$shown
  else
    set=$(awk -v shown="$shown" 'NR > 1 { name = $0; gsub(/[<>]/, "", name); sub(/.*[\\\/]/, "", name)
      if (index(name, shown) == 1) { print NR - 2; found++ } } END { if (found != 1) exit 1 }' "$work/Veltrane/sf.txt") ||
      { echo "run.sh: program $program's set \"$shown\" names no one set of the library" >&2; exit 1; }
  fi
  line=$(sed -n "$((set + 2))p" "$work/Veltrane/sf.txt")
  name=${line#<}
  name=${name%>}
  file="$work/Veltrane/${name//\\//}.SF.txt"
  [[ -r "$file" ]] || { echo "run.sh: no definition file for set $set ($name) of program $program" >&2; exit 1; }
  for ((i = 0; i < count; i++)); do keys+="$(($(note_of "$i") + 12)) "; done
  awk -v keys="$keys" 'BEGIN { n = split(keys, k, " ") }
    $1 == "keys" {
      gsub(/[<>]/, "")
      for (i = 1; i <= n; i++) if ($2 <= k[i] && k[i] <= $3 && $5 <= 100 && 100 <= $6) voices++
    }
    END { print voices + 0 }' "$file"
}

# FluidSynth's voices for the file's notes, from its own count: the notes are
# played live (to a file driver) and `voice_count` asked a second later.
peer_voice_count() {
  local count=$1 c i
  {
    for c in 0 1 2 3; do printf 'prog %d %d\n' "$c" "$peer_program"; done
    for ((i = 0; i < count; i++)); do printf 'noteon %d %d 100\n' "$(channel_of "$i")" "$(note_of "$i")"; done
    sleep 1
    printf 'voice_count\n'
    sleep 0.5
    printf 'quit\n'
  } | fluidsynth -q -a file -m alsa_seq -o audio.file.name="$work/count.raw" -o synth.polyphony=4096 \
    "$soundfont" 2>/dev/null | awk '/voice_count:/ { print $2 }'
}

# User plus system CPU seconds of one run of a command.
TIMEFORMAT='%3U %3S'
cpu_once() { { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

effects_off=(--param EffType=0.0758 --param EffMix=0 --param EnsMix=0 --param DelMix1=0 --param DelMix2=0)
effects_heavy=(--param EffType=0.9848 --param EffMix=1 --param EffDepth=0.7 --param EffFeed=0.5
  --param EnsAmount=0.8 --param EnsMix=0.6 --param DelMix1=0.4 --param DelFeed1=0.5
  --param DelMix2=0.4 --param DelFeed2=0.5)

veltrane() {  # midi-file block chain(off|heavy)
  local chain=("${effects_off[@]}")
  [[ $3 == heavy ]] && chain=("${effects_heavy[@]}")
  "${pin[@]}" "$renderer" "$1" --plugin "$plugin" --program "$program" --tail 0 --block "$2" \
    --format float --rate "$rate" --quiet -o "$work/veltrane.wav" "${chain[@]}"
}

# FluidSynth's smallest period is 64 frames; it synthesises in 64-frame steps
# whatever the period.
peer_period() { echo $(($1 < 64 ? 64 : $1)); }

printf 'prog %d %d\n' 0 "$peer_program" 1 "$peer_program" 2 "$peer_program" 3 "$peer_program" >"$work/linear.cmd"
cp "$work/linear.cmd" "$work/default.cmd"
printf 'interp 1\n' >>"$work/linear.cmd"
fluid() {  # midi-file period interpolation(linear|default) reverb-and-chorus(0|1)
  "${pin[@]}" fluidsynth -ni -q -T raw -O float -r "$rate" -o synth.cpu-cores=1 -o synth.polyphony=4096 \
    -o audio.period-size="$2" -o player.reset-synth=0 -f "$work/$3.cmd" -R "$4" -C "$4" -F "$work/fluid.raw" \
    "$soundfont" "$1"
}
difference() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }
fluid_audio_seconds() { awk -v bytes="$(stat -c %s "$work/fluid.raw")" -v rate="$rate" 'BEGIN { print bytes / 8 / rate }'; }

# Every measurement of one file, the fastest of `repeat` rounds; within a round
# the renderers take turns, so a change in the machine's load falls on both.
declare -A best
measure_file() {  # midi-file key-prefix
  local midi=$1 key=$2 r b p t interp chain
  for ((r = 0; r < repeat; r++)); do
    for b in $blocks; do
      t=$(cpu_once veltrane "$midi" "$b" off)
      best[$key,ours,$b]=$(smaller "$t" "${best[$key,ours,$b]:-}")
    done
    for b in $blocks; do
      p=$(peer_period "$b")
      for interp in linear default; do
        [[ -n "${done_this_round[$key,$p,$interp]:-}" ]] && continue
        done_this_round[$key,$p,$interp]=1
        t=$(cpu_once fluid "$midi" "$p" "$interp" 0)
        best[$key,$interp,$p]=$(smaller "$t" "${best[$key,$interp,$p]:-}")
        best[$key,$interp,$p,secs]=$(fluid_audio_seconds)
      done
    done
    if ((heavy)); then
      for b in $blocks; do
        t=$(cpu_once veltrane "$midi" "$b" heavy)
        best[$key,heavy,$b]=$(smaller "$t" "${best[$key,heavy,$b]:-}")
        p=$(peer_period "$b")
        [[ -n "${done_this_round[$key,$p,effects]:-}" ]] && continue
        done_this_round[$key,$p,effects]=1
        t=$(cpu_once fluid "$midi" "$p" linear 1)
        best[$key,effects,$p]=$(smaller "$t" "${best[$key,effects,$p]:-}")
        best[$key,effects,$p,secs]=$(fluid_audio_seconds)
      done
    fi
    unset done_this_round
    declare -gA done_this_round
  done
}
declare -gA done_this_round

load_start=$(cut -d' ' -f1 /proc/loadavg)
model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
build_type=$(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "Machine: $model, $(nproc) cores, $(uname -sr); both renderers pinned to core $core."
echo "Ours: veltrane-render ($build_type build), program $program, effects off, --block B, --tail 0."
echo "Peer: FluidSynth $(fluidsynth --version 2>/dev/null | awk '/runtime version/ { print $NF; exit }'), fast render (-F),"
echo "  synth.cpu-cores=1, polyphony 4096, reverb and chorus off, $(basename "$soundfont") GM program $peer_program on"
echo "  channels 1 to 4, audio.period-size=B (64 for B below 64, its smallest), interpolation linear"
echo "  ('interp 1') and its default (4th order)."
echo "CPU = user + system time, the fastest of $repeat rounds. Each file of notes held $seconds s at $rate Hz"
echo "is measured against the same notes held 0 s: the difference is $seconds s of sustained voices,"
echo "without start-up, sound loading, note starts or FluidSynth's release tail."
echo "ns/v-s: CPU ns per sounding voice and output frame; ratio: ours over FluidSynth's, per voice-sample."
printf '\n%5s %6s %6s  %8s %8s %8s  %7s %7s\n' block notes voices ours "fl lin" "fl 4th" "/lin" "/4th"
printf '%5s %6s %6s  %8s %8s %8s  %7s %7s\n' "" "" "ours/fl" "ns/v-s" "ns/v-s" "ns/v-s" "ratio" "ratio"
declare -A rows
for n in $voices; do
  midi="$work/sustained-$n.mid"
  write_sustained_midi "$n" "$seconds" "$midi"
  ours_voices=$(our_voice_count "$n")
  peer_voices=$(peer_voice_count "$n")
  if [[ "$ours_voices" != "$n" || "$peer_voices" != "$n" ]]; then
    echo "warning: $n notes sound $ours_voices voices of ours and $peer_voices of FluidSynth's;" \
      "the figures are per voice, but not on equal terms" >&2
  fi
  ((ours_voices > 0 && peer_voices > 0)) || { echo "run.sh: no voices sound for $n notes" >&2; exit 1; }
  # One checked run first: a failure stops here, and a silent render is flagged.
  summary=$("$renderer" "$midi" --plugin "$plugin" --program "$program" --tail 0 -o "$work/check.wav" \
    "${effects_off[@]}")
  if [[ "$summary" == *"peak -inf"* ]]; then
    echo "warning: our instrument rendered silence for program $program; its figures mean nothing" >&2
  fi
  write_sustained_midi "$n" 0 "$work/base-$n.mid"
  measure_file "$work/base-$n.mid" "b$n"
  measure_file "$midi" "n$n"
  for b in $blocks; do
    p=$(peer_period "$b")
    rows[$b]+=$(awk -v b="$b" -v n="$n" -v ov="$ours_voices" -v pv="$peer_voices" -v secs="$seconds" -v rate="$rate" \
      -v ours="${best[n$n,ours,$b]}" -v os="${best[b$n,ours,$b]}" \
      -v lin="${best[n$n,linear,$p]}" -v ls="${best[b$n,linear,$p]}" -v lsecs="$(difference "${best[n$n,linear,$p,secs]}" "${best[b$n,linear,$p,secs]}")" \
      -v def="${best[n$n,default,$p]}" -v ds="${best[b$n,default,$p]}" -v dsecs="$(difference "${best[n$n,default,$p,secs]}" "${best[b$n,default,$p,secs]}")" '
      function per(cpu, start, voices, audio) { cpu -= start; if (cpu < 0) cpu = 0; return cpu * 1e9 / (voices * audio * rate) }
      function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
      BEGIN {
        o = per(ours, os, ov, secs); l = per(lin, ls, pv, lsecs); d = per(def, ds, pv, dsecs)
        printf "%5d %6d %6s  %8.2f %8.2f %8.2f  %7s %7s", b, n, ov "/" pv, o, l, d, ratio(o, l), ratio(o, d)
      }')$'\n'
    if ((heavy)); then
      rows[$b]+=$(awk -v b="$b" -v n="$n" -v ov="$ours_voices" -v pv="$peer_voices" -v secs="$seconds" -v rate="$rate" \
        -v ours="${best[n$n,heavy,$b]}" -v os="${best[b$n,heavy,$b]}" \
        -v fx="${best[n$n,effects,$p]}" -v fs="${best[b$n,effects,$p]}" -v fsecs="$(difference "${best[n$n,effects,$p,secs]}" "${best[b$n,effects,$p,secs]}")" '
        function per(cpu, start, voices, audio) { cpu -= start; if (cpu < 0) cpu = 0; return cpu * 1e9 / (voices * audio * rate) }
        BEGIN {
          o = per(ours, os, ov, secs); f = per(fx, fs, pv, fsecs)
          printf "%5s %6s %6s  %8.2f %8.2f %8s  %7s %7s   (ours heavy; FluidSynth reverb and chorus, linear)", "", "", "",
            o, f, "", (f > 0 ? sprintf("%.2f", o / f) : "-"), ""
        }')$'\n'
    fi
  done
done
for b in $blocks; do printf '%s' "${rows[$b]}"; done
echo
echo "Load average: $load_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end."
