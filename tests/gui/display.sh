# Sourced by the GUI tests: a private virtual display with a window manager, torn down on exit.
# Sets DISPLAY; start_display needs Xvfb, openbox and xdpyinfo on PATH.

GUI_PIDS=()
GUI_TMP=$(mktemp -d)

stop_display() {
  local pid
  for pid in "${GUI_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${GUI_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$GUI_TMP"
}
trap stop_display EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A missing display tool fails the test: scripts/setup installs them all.
require_tools() {
  local tool
  for tool in Xvfb openbox xdotool xprop wmctrl "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
  done
}

# Xvfb picks a free display number itself and reports it on a descriptor. Now and then the
# window manager cannot connect to a display just handed over by an Xvfb that ended a moment
# before; then both start again, at most three times.
start_display() {
  local size=${1:-1280x1024x24} attempt i
  for attempt in 1 2 3; do
    : >"$GUI_TMP/display"
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$GUI_TMP/display" 2>"$GUI_TMP/xvfb.log" &
    local xvfb=$!
    GUI_PIDS+=("$xvfb")
    # The number is complete once its line is.
    for i in $(seq 100); do
      [ "$(wc -l <"$GUI_TMP/display")" -ge 1 ] && break
      sleep 0.1
    done
    [ "$(wc -l <"$GUI_TMP/display")" -ge 1 ] || fail "Xvfb did not start: $(cat "$GUI_TMP/xvfb.log")"
    export DISPLAY=":$(head -n1 "$GUI_TMP/display")"
    openbox --sm-disable >"$GUI_TMP/openbox.log" 2>&1 &
    local wm=$!
    GUI_PIDS+=("$wm")
    for i in $(seq 100); do
      wmctrl -m >/dev/null 2>&1 && return 0
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    echo "attempt $attempt: no window manager on $DISPLAY: $(cat "$GUI_TMP/openbox.log")" >&2
    kill "$wm" "$xvfb" 2>/dev/null
    wait "$wm" "$xvfb" 2>/dev/null
  done
  fail "no window manager on a virtual display after three attempts: $(cat "$GUI_TMP/xvfb.log")"
}

# Waits for a visible top-level window of process $1 whose _NET_WM_NAME is $2; prints its id.
wait_window() {
  local pid=$1 title=$2 i id
  for i in $(seq 150); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      if [ "$(window_title "$id")" = "$title" ]; then
        echo "$id"
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The UTF-8 title of window $1.
window_title() {
  xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

# Gives window $1 the keyboard focus.
focus_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
}

# Waits up to $2 tenths of a second for process $1 to end; true when it has.
wait_gone() {
  local pid=$1 i
  for i in $(seq "${2:-100}"); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# The client size of window $1 in pixels: "width height".
window_size() {
  xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}'
}

# The pixel rectangle "x y w h" in window $1 of a control given in dialog units ("x y w h",
# $4 to $7) of a dialog $2 by $3 units large.
control_pixels() {
  local width height
  read -r width height < <(window_size "$1")
  echo $(($4 * width / $2)) $(($5 * height / $3)) $(($6 * width / $2)) $(($7 * height / $3))
}

# Clicks the centre of a control of window $1, given as control_pixels takes it.
click_control() {
  local x y w h
  read -r x y w h < <(control_pixels "$@")
  xdotool mousemove --window "$1" $((x + w / 2)) $((y + h / 2)) click 1
}

# A checksum of what the screen shows of a control of window $1, given as control_pixels
# takes it.
control_picture() {
  local x y w h
  read -r x y w h < <(control_pixels "$@")
  import -window "$1" -crop "${w}x${h}+${x}+${y}" +repage rgb:- | md5sum
}

# Closes window $1 through the window manager; fails unless its process $2 then ends with
# exit code 0.
close_expecting_exit_0() {
  local rc
  wmctrl -i -c "$1"
  wait_gone "$2" 50 || fail "the window manager's close did not end the program"
  wait "$2"
  rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc after close, expected 0"
}
