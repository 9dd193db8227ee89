#!/usr/bin/env bash
# compare-windows-run.sh NATIVE_BUILD WINDOWS_BUILD
#
# Runs the Linux badmark and, under Wine, badmark.exe over two copies of the
# demo board, twice each (the second run finds everything marked), and
# fails unless both print the same bytes, end with the same status and
# leave the same bytes in every file of the board. Then, where tmux is at
# hand, both draw the screen route in panes of a few sizes, which must
# show the same, and write the same standard error but for the board's
# folder.
set -euo pipefail
native=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
export WINEDEBUG=-all WINEPREFIX="$windows/wineprefix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$native/badmark-sample" "$work/linux"
"$native/badmark-sample" "$work/windows"
for round in 1 2; do
  linux_status=0
  (cd "$work/linux" && "$native/badmark" >"$work/linux-$round.out" \
    2>"$work/linux-$round.err") || linux_status=$?
  windows_status=0
  (cd "$work/windows" && wine "$windows/badmark.exe" \
    >"$work/windows-$round.out" 2>"$work/windows-$round.err") ||
    windows_status=$?
  if [ "$linux_status" != "$windows_status" ]; then
    echo "run $round: exit status $linux_status on Linux, $windows_status under Wine" >&2
    exit 1
  fi
  for stream in out err; do
    if ! cmp "$work/linux-$round.$stream" "$work/windows-$round.$stream"; then
      echo "run $round: standard ${stream/out/output} differs" >&2
      diff <(od -c "$work/linux-$round.$stream") \
        <(od -c "$work/windows-$round.$stream") >&2 || true
      exit 1
    fi
  done
  if ! diff -r "$work/linux" "$work/windows" >&2; then
    echo "run $round: the boards differ" >&2
    exit 1
  fi
  echo "run $round: $(wc -c <"$work/linux-$round.out") bytes of output, status $linux_status, boards alike"
done

command -v tmux >/dev/null || exit 0
# The pane's text once the program has ended in it. With KEY, the board's
# first index is spoilt so that the run ends in a report, and KEY (tmux's
# name) answers the closing prompt.
screen() { # NAME WIDTH HEIGHT COMMAND [KEY]
  local socket="badmark-compare-$$-$1" dir="$work/screen-$1"
  rm -rf "$dir"
  "$native/badmark-sample" "$dir"
  if [ -n "${5:-}" ]; then
    # The third index entry names a record far beyond the file.
    printf '\x01\x00\x00\x9A' |
      dd of="$dir/msgs/general.ndx" bs=1 seek=8 conv=notrunc status=none
  fi
  # Standard error apart: its diagnostics name the board's folder, which
  # differs between the two; the caller compares them with it left out.
  tmux -L "$socket" new-session -d -x "$2" -y "$3" -c "$dir" \
    "$4 2>$work/screen-$1.err; echo EXIT=\$?; sleep 60"
  local waited=''
  for _ in $(seq 100); do
    local shown
    shown=$(tmux -L "$socket" capture-pane -p -t 0)
    grep -q '^EXIT=' <<<"$shown" && break
    if [ -n "${5:-}" ] && [ -z "$waited" ] && grep -q 'Hit any key' <<<"$shown"; then
      waited=yes
      sleep 0.5
      tmux -L "$socket" send-keys -t 0 "$5"
    fi
    sleep 0.2
  done
  tmux -L "$socket" capture-pane -p -t 0
  tmux -L "$socket" kill-server
}
for size in "80 25" "80 6" "30 10" "80 12 x" "80 12 C-c"; do
  read -r width height key <<<"$size"
  linux=$(screen linux "$width" "$height" "$native/badmark" "$key")
  wine=$(screen wine "$width" "$height" \
    "env WINEDEBUG=-all WINEPREFIX=$WINEPREFIX wine $windows/badmark.exe" "$key")
  if [ "$linux" != "$wine" ]; then
    echo "the screen differs in a pane of ${width}x${height} ${key}:" >&2
    diff <(echo "$linux") <(echo "$wine") >&2 || true
    exit 1
  fi
  # Wine shows the root of the host's files as drive Z:.
  linux_err=$(sed "s|$work/screen-linux|@|g" "$work/screen-linux.err")
  wine_err=$(sed "s|Z:$work/screen-wine|@|g" "$work/screen-wine.err")
  if [ "$linux_err" != "$wine_err" ]; then
    echo "standard error differs in a pane of ${width}x${height} ${key}:" >&2
    diff <(echo "$linux_err") <(echo "$wine_err") >&2 || true
    exit 1
  fi
  echo "screen of ${width}x${height}${key:+, prompt answered with $key}: alike ($(grep -c badmark: <<<"$linux") lines of marks, $(grep '^EXIT=' <<<"$linux"))"
done
