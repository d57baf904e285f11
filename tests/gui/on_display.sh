#!/bin/bash
# Runs a command on a private virtual display with a window manager.
# Usage: on_display.sh <command> [args...]
set -uo pipefail
source "$(dirname "$0")/display.sh"
require_tools
start_display
"$@"
