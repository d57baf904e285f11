#!/bin/bash
# Installs the build into a scratch root and runs the installed programs from there:
# the layout (the simulator in a folder of its own, never beside the program), readerlink
# --help, and readerdemo under Xvfb — on the maker's libraries by default (none here: the
# missing-library message), on the simulator only when READERDEMO_SIMULATOR asks for it.
# Usage: install_test.sh <build folder> <tests/gui/display.sh>
set -uo pipefail
build=$1
# shellcheck source=../gui/display.sh
source "$2"
for tool in Xvfb openbox xdotool xprop wmctrl; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done

root=$GUI_TMP/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$GUI_TMP/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -20 "$GUI_TMP/install.log")"

# The layout.
usr=$root/usr
sim=$usr/lib/readerdemo/simulator
for f in bin/readerdemo bin/readerlink bin/reader-emulator lib/readerdemo/simulator/simreader.deck \
         lib/readerdemo/simulator/QMTICCard.dll lib/readerdemo/simulator/fzrdxclient.dll \
         lib/readerdemo/simulator/divizuvIzor.dll lib/readerdemo/simulator/RDXClient.dll \
         share/applications/readerdemo.desktop share/icons/hicolor/48x48/apps/readerdemo.png \
         share/man/man1/readerdemo.1.gz share/man/man1/readerlink.1.gz share/man/man1/reader-emulator.1.gz \
         share/bash-completion/completions/readerlink share/doc/readerdemo/copyright; do
  [ -e "$usr/$f" ] || fail "not installed: /usr/$f"
done
for f in lib/systemd/system/ZuzIruvudAra.service etc/readerdemo/ZuzIruvudAra.conf \
         usr/lib/readerdemo/ZuzIruvudAra usr/share/man/man8/ZuzIruvudAra.8.gz; do
  [ -e "$root/$f" ] || fail "not installed: /$f"
done
stray=$(find "$usr/bin" -name '*.dll' -o -name '*.so*' -o -name '*.deck')
[ -z "$stray" ] || fail "simulator files beside the installed program: $stray"
rules=$(cd "$root/lib/udev/rules.d" && ls) || fail "no udev rule installed"
for rule in $rules; do
  [[ "$rule" < "73-seat-late.rules" ]] || fail "$rule sorts after 73-seat-late.rules: uaccess would not apply"
done
grep -q 'ATTRS{idVendor}=="163c".*TAG+="uaccess"' "$root/lib/udev/rules.d/70-readerdemo.rules" ||
  fail "70-readerdemo.rules gives no access to the HID readers of vendor 163c"

# The relaying service: the readers' SCSI generic nodes go to its own group alone, the
# operators' group reaches the HID readers from outside the seat, the unit is hardened, and
# the installed program has no test-only option.
service_rule=$root/lib/udev/rules.d/71-readerdemo-service.rules
[ -e "$service_rule" ] || fail "not installed: /lib/udev/rules.d/71-readerdemo-service.rules"
grep 'scsi_generic' "$service_rule" | grep -v '^#' | grep -qv 'GROUP="readerdemo-relay", MODE="0660"$' &&
  fail "a SCSI generic node of $service_rule goes to another group than readerdemo-relay"
grep -q 'ATTRS{idVendor}=="163c".*GROUP="readerdemo"' "$service_rule" ||
  fail "$service_rule gives the group readerdemo no access to the HID readers"
command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed (scripts/setup installs systemd)"
unit=$root/lib/systemd/system/ZuzIruvudAra.service
systemd-analyze security --offline=true --threshold=15 "$unit" >"$GUI_TMP/security.log" 2>&1 ||
  fail "the service's unit is exposed above 1.5: $(tail -3 "$GUI_TMP/security.log")"
grep -q '^User=readerdemo-relay$' "$unit" || fail "the service does not run as its own user"
"$root/usr/lib/readerdemo/ZuzIruvudAra" --simulated-scsi >/dev/null 2>&1
[ $? -eq 2 ] || fail "the installed service takes the test-only --simulated-scsi"

# DeviceLink for other programs, and the one copy of it the programs load.
for f in include/devicelink.h lib/python3/dist-packages/devicelink/__init__.py; do
  [ -e "$usr/$f" ] || fail "not installed: /usr/$f"
done
lib=$(find "$usr/lib" -name libdevicelink.so.1 -not -path '*/simulator/*')
[ -n "$lib" ] || fail "libdevicelink.so.1 not installed"
[ -e "$(dirname "$lib")/libdevicelink.so" ] && [ -e "$(dirname "$lib")/pkgconfig/devicelink.pc" ] ||
  fail "no development link or devicelink.pc beside $lib"
for program in readerlink readerdemo; do
  loaded=$(env -u LD_LIBRARY_PATH ldd "$usr/bin/$program")
  grep -q "=> $usr/bin/../.*libdevicelink.so.1" <<<"$loaded" ||
    fail "installed $program does not load the installed library: $(grep devicelink <<<"$loaded")"
done

# The package recommends what readerlink's completion needs.
grep -q 'RECOMMENDS.*bash-completion' "$build/CPackConfig.cmake" ||
  fail "the package does not recommend bash-completion"

# readerlink runs from the scratch root.
out=$("$usr/bin/readerlink" --help 2>&1) || fail "installed readerlink --help failed: $out"
grep -qi "usage" <<<"$out" || fail "installed readerlink --help printed no usage: $out"

start_display
unset LD_LIBRARY_PATH SIMREADER_DECK
export XDG_STATE_HOME=$GUI_TMP/state
title="读卡器Demo V2.0.1.16 20200410"

# A value the setting does not know is refused.
READERDEMO_SIMULATOR=yes "$usr/bin/readerdemo" 2>"$GUI_TMP/bad.err"
rc=$?
[ "$rc" -eq 2 ] && grep -q READERDEMO_SIMULATOR "$GUI_TMP/bad.err" ||
  fail "READERDEMO_SIMULATOR=yes: exit code $rc, $(cat "$GUI_TMP/bad.err")"

# By default the installed program does not find the simulator: its first window is the
# message box about the missing QMTICCard.dll (captioned with the program's name).
"$usr/bin/readerdemo" 2>"$GUI_TMP/default.err" &
pid=$!
GUI_PIDS+=("$pid")
wait_window "$pid" readerdemo >/dev/null || fail "no missing-library message by default: $(cat "$GUI_TMP/default.err")"
for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
  [ "$(window_title "$id")" != "$title" ] || fail "the main dialog came up before the missing-library message"
done
kill "$pid"
wait "$pid" 2>/dev/null

# With the simulator asked for, the main dialog comes up with every library bound (no
# message box first), the user's copy of the deck is made, and the close ends with 0.
READERDEMO_SIMULATOR=1 "$usr/bin/readerdemo" 2>"$GUI_TMP/sim.err" &
pid=$!
GUI_PIDS+=("$pid")
win=$(wait_window "$pid" "$title") || fail "no main dialog on the simulator: $(cat "$GUI_TMP/sim.err")"
for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
  [ "$(window_title "$id")" != readerdemo ] || fail "a library message on the simulator: $(cat "$GUI_TMP/sim.err")"
done
cmp -s "$XDG_STATE_HOME/readerdemo/simreader.deck" "$sim/simreader.deck" ||
  fail "no user copy of the simulator's deck under \$XDG_STATE_HOME/readerdemo"
[ -d "$XDG_STATE_HOME/readerdemo/photos" ] || fail "the deck's portraits are not reachable beside the user's deck"
wmctrl -i -c "$win"
wait_gone "$pid" 50 || fail "the window manager's close did not end the installed program"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after close, expected 0"
echo "PASS"
