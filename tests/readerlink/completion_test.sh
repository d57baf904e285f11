#!/bin/bash
# The bash completion of readerlink, as an interactive shell runs it: reader names once each
# (a reader that `readerlink list` finds and that is also one of the usual names is offered
# once), commands and options.
# Usage: completion_test.sh <readerlink program> <completion script>
set -uo pipefail
program=$1
script=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -r /usr/share/bash-completion/bash_completion ] ||
  fail "bash-completion is not installed (scripts/setup installs it)"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck source=../../tools/readerlink/readerlink.bash-completion
source "$script"

tmp=$(mktemp -d) || fail "mktemp"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/config/readerdemo/ports"
ln -s "$program" "$tmp/bin/readerlink"
touch "$tmp/node"
ln -s "$tmp/node" "$tmp/config/readerdemo/ports/com3"
export PATH="$tmp/bin:$PATH" XDG_CONFIG_HOME="$tmp/config" PCSCLITE_CSOCK_NAME="$tmp/none"

complete_words() {  # the completions for the words given, the last one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _readerlink
  printf '%s\n' "${COMPREPLY[@]}"
}

"$program" list | grep -q '^com3 ' || fail "the alias com3 is not listed: $("$program" list)"
names=$(complete_words readerlink send "")
dupes=$(sort <<<"$names" | uniq -d)
[ -z "$dupes" ] || fail "offered more than once: $dupes"
grep -qx com3 <<<"$names" || fail "com3 not offered: $names"
[ "$(complete_words readerlink send co | sort | tr '\n' ' ')" = "com1 com2 com3 com4 com5 " ] ||
  fail "send co: $(complete_words readerlink send co)"
[ "$(complete_words readerlink "" | tr '\n' ' ')" = "list send run atr watch " ] ||
  fail "commands: $(complete_words readerlink "")"
grep -qx -- --timeout <<<"$(complete_words readerlink --t)" || fail "--timeout not offered"
grep -qx -- --no-get-response <<<"$(complete_words readerlink --no)" || fail "--no-get-response not offered"
echo "PASS"
