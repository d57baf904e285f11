#!/bin/bash
# The program with the simulator beside it shows its main dialog; Return and Escape do not
# end it; a stripe read fills the track edits; the window manager's close ends the process
# with exit code 0; the toolkit has nothing to complain about on the way.
# Usage: smoke.sh <readerdemo>
set -uo pipefail
source "$(dirname "$0")/display.sh"
require_tools import
program=$1
start_display

"$program" 2>"$GUI_TMP/stderr" &
pid=$!
GUI_PIDS+=("$pid")
title="读卡器Demo V2.0.1.16 20200410"
win=$(wait_window "$pid" "$title") || fail "no window titled $title: $(cat "$GUI_TMP/stderr")"

# The window carries the program's icon.
xprop -id "$win" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "the main dialog has no 32x32 icon"

focus_window "$win"
for key in Return Escape KP_Enter Return Escape; do
  xdotool key "$key"
done
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "Return or Escape ended the program"
[ "$(window_title "$win")" = "$title" ] || fail "the main dialog is gone after Return and Escape"

# Open the reader, read the stripe: the tracks appear in their edits (laid out anew then).
main_control() { "$1" "$win" 423 409 "${@:2}"; }
track2=(248 142 148 19)
main_control click_control 233 7 38 14    # 打开设备
sleep 1
before=$(main_control control_picture "${track2[@]}")
main_control click_control 221 125 85 14  # 读取磁条卡
for _ in $(seq 30); do
  [ "$(main_control control_picture "${track2[@]}")" != "$before" ] && break
  sleep 0.1
done
[ "$(main_control control_picture "${track2[@]}")" != "$before" ] || fail "the stripe read showed no track 2"
sleep 0.5

close_expecting_exit_0 "$win" "$pid"
! grep -E -- "-(WARNING|CRITICAL) \*\*" "$GUI_TMP/stderr" || fail "the toolkit warned (above)"
echo "PASS"
