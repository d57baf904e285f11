#!/bin/bash
# Runs a command on a private virtual display with a window manager.
# Usage: on_display.sh <command> [args...]; GUI_SCREEN sets the screen (default 1280x1024x24).
set -uo pipefail
source "$(dirname "$0")/display.sh"
require_tools
start_display "${GUI_SCREEN:-1280x1024x24}"
"$@"
