#!/bin/bash
# Closing the main dialog calls no library entry (an open reader is not closed either):
# three libraries are freed in order, RDXClient.dll is not, and the exit code is 0.
# With a reader opened first (argument "open"), the only calls are those of the open.
# Usage: close_without_calls.sh <readerdemo> <doubles-dir> [open]
set -uo pipefail
source "$(dirname "$0")/display.sh"
require_tools
program=$1
doubles=$2
mode=${3:-closed}
start_display

# The doubles load from the program's own folder; they find their recorder beside them.
app=$GUI_TMP/app
mkdir -p "$app"
cp "$program" "$app/readerdemo"
cp "$doubles"/full/*.dll "$doubles"/libreaderdouble.so "$app/"
log=$GUI_TMP/calls.log
: >"$log"

READERDOUBLE_LOG=$log "$app/readerdemo" 2>"$GUI_TMP/stderr" &
pid=$!
GUI_PIDS+=("$pid")
win=$(wait_window "$pid" "读卡器Demo V2.0.1.16 20200410") || fail "no main dialog: $(cat "$GUI_TMP/stderr")"

# The first tab stop, the open button, has the focus: Return and Escape must not press it.
focus_window "$win"
xdotool key Return Escape
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "Return or Escape ended the program"
if [ "$mode" = open ]; then
  # Space presses the focused button, which proves the keys above reached the dialog.
  xdotool key space
  for _ in $(seq 50); do grep -q rdx_opendevice "$log" && break; sleep 0.1; done
  grep -q "^call fzrdxclient.dll rdx_opendevice$" "$log" || fail "space did not open the reader: $(cat "$log")"
fi

close_expecting_exit_0 "$win" "$pid"

calls=$(grep '^call ' "$log")
if [ "$mode" = open ]; then
  expected=$'call fzrdxclient.dll rdx_opendevice\ncall QMTICCard.dll IC_GetClassName'
  [ "$calls" = "$expected" ] || fail "calls other than the open: $calls"
else
  [ -z "$calls" ] || fail "library entries were called: $calls"
fi
unloads=$(grep '^unload ' "$log")
expected=$'unload QMTICCard.dll\nunload divizuvIzor.dll\nunload fzrdxclient.dll'
[ "$unloads" = "$expected" ] || fail "unexpected unloads: $unloads"
echo "PASS"
