#!/bin/bash
# READERDEMO_SIMULATED_HID on a display: 1 puts the simulated HID reader in place and says
# so; unset, empty or 0 start the program on the machine's devices without a word; any
# other value is refused in one line, with exit status 2, before a window is shown.
# Usage: simulated_hid.sh <readerdemo>
set -uo pipefail
source "$(dirname "$0")/display.sh"
require_tools
program=$1
start_display
title="读卡器Demo V2.0.1.16 20200410"
notice="readerdemo: READERDEMO_SIMULATED_HID is set: the version check talks to a simulated HID reader"

# Starts the program with the variable set to $1 ("-" for unset), waits for its main
# dialog and closes it; what it wrote on standard error is left in $GUI_TMP/stderr.
run_to_window() {
  local value=$1 pid win
  if [ "$value" = - ]; then
    env -u READERDEMO_SIMULATED_HID "$program" 2>"$GUI_TMP/stderr" &
  else
    READERDEMO_SIMULATED_HID=$value "$program" 2>"$GUI_TMP/stderr" &
  fi
  pid=$!
  GUI_PIDS+=("$pid")
  win=$(wait_window "$pid" "$title") || fail "value '$value': no main dialog: $(cat "$GUI_TMP/stderr")"
  close_expecting_exit_0 "$win" "$pid"
}

run_to_window 1
[ "$(cat "$GUI_TMP/stderr")" = "$notice" ] || fail "value 1: expected the notice, got: $(cat "$GUI_TMP/stderr")"
for value in - "" 0; do
  run_to_window "$value"
  [ ! -s "$GUI_TMP/stderr" ] || fail "value '$value': expected no output, got: $(cat "$GUI_TMP/stderr")"
done

for value in yes true 01 2 " 1"; do
  READERDEMO_SIMULATED_HID=$value timeout 20 "$program" >"$GUI_TMP/stdout" 2>"$GUI_TMP/stderr"
  rc=$?
  [ "$rc" -eq 2 ] || fail "value '$value': exit status $rc, expected 2: $(cat "$GUI_TMP/stderr")"
  expected="readerdemo: READERDEMO_SIMULATED_HID must be 0 or 1, not \"$value\""
  [ "$(cat "$GUI_TMP/stderr")" = "$expected" ] || fail "value '$value': $(cat "$GUI_TMP/stderr")"
  [ ! -s "$GUI_TMP/stdout" ] || fail "value '$value': wrote to standard output: $(cat "$GUI_TMP/stdout")"
done
echo "PASS"
