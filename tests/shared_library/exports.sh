#!/bin/bash
# The shared library exports exactly its interface: the SONAME, and the dynamic symbols with
# their version nodes, nothing more and nothing less. The programs given after them load
# the library and hold no copy of DeviceLink of their own.
# Usage: exports.sh <libdevicelink.so.N> <expected SONAME> [PROGRAM...]
set -uo pipefail
lib=$1
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "$2" ] || { echo "SONAME is '$soname', not '$2'"; exit 1; }

expected="DeviceCardAtr@@DEVICELINK_1
DeviceClose@@DEVICELINK_1
DeviceExchange@@DEVICELINK_1
DeviceExchangeFull@@DEVICELINK_1
DeviceGetLimit@@DEVICELINK_1
DeviceLastError@@DEVICELINK_1
DeviceLastResultSource@@DEVICELINK_1
DeviceLineToStdout@@DEVICELINK_1
DeviceOpen@@DEVICELINK_1
DeviceResetCard@@DEVICELINK_1
DeviceSelectTarget@@DEVICELINK_1
DeviceSetAutoGetResponse@@DEVICELINK_1
DeviceSetLimit@@DEVICELINK_1
DeviceSetLineHandler@@DEVICELINK_1
PlatformClass@@DEVICELINK_1
_ZN10devicelink12SetTraceHookEPFvPvRKNS_10TraceEventEES0_@@DEVICELINK_PRIVATE
_ZN10devicelink15RefreshHidSlotsEv@@DEVICELINK_PRIVATE
_ZN10devicelink8GetStateEv@@DEVICELINK_PRIVATE"
# Defined dynamic symbols, less the version nodes' own entries.
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sort)
if [ "$actual" != "$(sort <<<"$expected")" ]; then
  echo "exported symbols differ from the interface (< expected, > exported):"
  diff <(sort <<<"$expected") <(echo "$actual")
  exit 1
fi
for program in "${@:3}"; do
  needed=$(readelf -d "$program")
  grep -q "NEEDED.*\[$soname\]" <<<"$needed" || { echo "$program does not load $soname"; exit 1; }
  copies=$(nm --defined-only "$program" | grep -E ' T (DeviceOpen|DeviceExchangeFull|_ZN10devicelink8GetStateEv)$')
  [ -z "$copies" ] || { echo "$program holds DeviceLink itself: $copies"; exit 1; }
done
echo "ok: $soname exports $(wc -l <<<"$actual") symbols; ${*:3} load it"
