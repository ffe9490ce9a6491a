#!/usr/bin/env bash
# Renders the probe's piece with the Linux plug-in and with the Windows DLL
# (under Wine) at one rate, and answers whether the two are the same bytes.
# Usage: compare_renders.sh WINE WINDOWS_PROBE WINDOWS_DLL LINUX_BUILD RATE WORK_DIR
set -euo pipefail
wine=$1 windows_probe=$2 windows_dll=$3 linux_build=$4 rate=$5 work=$6
linux_probe=$linux_build/bin/veltrane_render_probe
linux_plugin=$linux_build/Veltrane/Veltrane.so

if [[ -z $linux_build || ! -x $linux_probe || ! -f $linux_plugin ]]; then
  why="no Linux build with its render probe at '$linux_build' (scripts/test makes one in build/)"
  if [[ ${CI:-} == true ]]; then
    echo "$why" >&2
    exit 1
  fi
  echo "skipped: $why"
  exit 77
fi

mkdir -p "$work"
linux_out=$work/linux-$rate.f32
windows_out=$work/windows-$rate.f32
rm -f "$linux_out" "$windows_out"
echo "linux:   $("$linux_probe" "$linux_plugin" "$linux_out" "$rate")"
echo "windows: $("$wine" "$windows_probe" "$(winepath -w "$windows_dll")" "$(winepath -w "$windows_out")" "$rate" | tr -d '\r')"
if ! cmp "$linux_out" "$windows_out"; then
  echo "the renders differ (4 bytes a sample, left and right interleaved)" >&2
  exit 1
fi
