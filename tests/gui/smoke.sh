#!/bin/bash
# The program with the simulator beside it shows its main dialog; Return and Escape do not
# end it; the window manager's close ends the process with exit code 0; the toolkit has
# nothing to complain about on the way.
# Usage: smoke.sh <readerdemo>
set -uo pipefail
source "$(dirname "$0")/display.sh"
require_tools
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

wmctrl -i -c "$win"
wait_gone "$pid" 50 || fail "the window manager's close did not end the program"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after close, expected 0"
! grep -E -- "-(WARNING|CRITICAL) \*\*" "$GUI_TMP/stderr" || fail "the toolkit warned (above)"
echo "PASS"
