#!/bin/bash
# Started without a display the program prints one line that says so and ends with a
# non-zero status, without a signal: with no display set, and with one nobody serves.
# Usage: no_display.sh <readerdemo>
set -uo pipefail
program=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A display number no X server listens on.
free=99
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done

check() {
  local label=$1 expected=$2
  shift 2
  env "$@" "$program" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  [ "$rc" -ne 0 ] || fail "$label: exit status 0"
  [ "$rc" -lt 128 ] || fail "$label: ended by signal $((rc - 128)): $(cat "$tmp/err")"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "$label: expected one line, got: $(cat "$tmp/err")"
  grep -q "^readerdemo: cannot open display$expected" "$tmp/err" || fail "$label: $(cat "$tmp/err")"
  [ ! -s "$tmp/out" ] || fail "$label: wrote to standard output: $(cat "$tmp/out")"
}

check "no display set" ": no display is set" -u DISPLAY -u WAYLAND_DISPLAY
check "display not served" " :$free\$" -u WAYLAND_DISPLAY DISPLAY=":$free"

# Its one line written to a pipe whose reader has gone: the line is lost, the program still
# ends with its own status, never by SIGPIPE (the child starts with SIGPIPE at its default).
rc=$(python3 - "$program" <<'PY'
import os, subprocess, sys
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
read_end, write_end = os.pipe()
os.close(read_end)
done = subprocess.run([sys.argv[1]], env=env, stdout=subprocess.DEVNULL, stderr=write_end)
print(done.returncode)
PY
)
[ "$rc" = 1 ] || fail "standard error a broken pipe: status $rc (negative: the signal that ended it)"
echo "PASS"
