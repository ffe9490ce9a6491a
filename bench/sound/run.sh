#!/usr/bin/env bash
# The factory library's sound, measured: builds the tools and the plug-in,
# writes the factory installation folder into a temporary folder with
# veltrane-make-library and prints veltrane-measure's tables for it. A
# measurement, not a test: CTest never runs it.
#
# Usage: bench/sound/run.sh [BUILD_DIR] [veltrane-measure options...]
#   e.g. bench/sound/run.sh build --only decay velocity
#        bench/sound/run.sh build --only pitch
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
if (($# > 0)) && [[ "$1" != -* ]]; then
  build=$1
  shift
fi
case "${1:-}" in
  -h | --help) sed -n '2,10p' "$0"; exit 0 ;;
esac

if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel "${VELTRANE_BUILD_JOBS:-4}" \
  --target veltrane-make-library veltrane-measure Veltrane >/dev/null

library=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-sound-XXXXXX")
trap 'rm -rf "$library"' EXIT
"$build/bin/veltrane-make-library" "$library" --threads "${VELTRANE_BUILD_JOBS:-4}" >&2
# The sets imported from the SoundFont are compared in pitch with FluidSynth
# playing their presets.
sources=()
if [[ -f "$library/SoundFontSources.txt" ]]; then
  sources=(--sources "$library/SoundFontSources.txt")
fi
"$build/bin/veltrane-measure" "$library" --plugin "$build/Veltrane/Veltrane.so" "${sources[@]}" "$@"
