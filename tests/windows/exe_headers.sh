#!/usr/bin/env bash
# statcalc.exe's headers, read with mingw-w64's objdump: the libraries it loads at start
# (KERNEL32 and the C runtime; USER32 only when the first key record needs it), the oldest
# Windows it declares (6.0, Vista, the first with every function it calls), and a time stamp
# that the same sources make again (none, or SOURCE_DATE_EPOCH's):
#   tests/windows/exe_headers.sh build-windows/statcalc.exe
set -euo pipefail
exe=$1
objdump=$(command -v x86_64-w64-mingw32-objdump || echo objdump)
headers=$("$objdump" -p "$exe")
status=0
fail() {
  echo "exe_headers: $*" >&2
  status=1
}

dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
[[ $dlls == "KERNEL32.DLL MSVCRT.DLL " ]] || fail "imports at start: $dlls(expected KERNEL32.DLL MSVCRT.DLL)"
for field in MajorSubsystemVersion:6 MinorSubsystemVersion:0 MajorOSystemVersion:6 \
  MinorOSystemVersion:0; do
  name=${field%:*}
  value=$(awk -v name="$name" '$1 == name { print $2 }' <<<"$headers")
  [[ $value == "${field#*:}" ]] || fail "$name is $value, expected ${field#*:}"
done
grep -q 'Subsystem.*(Windows CUI)' <<<"$headers" || fail "not a console program"
stamp=$(awk '$1 == "Time/Date" { $1 = ""; print }' <<<"$headers" | sed 's/^ *//')
date_of() { LC_ALL=C TZ=UTC date -d "@$1" '+%a %b %e %H:%M:%S %Y' | tr -s ' '; }
none=$(date_of 0)
given=$(date_of "${SOURCE_DATE_EPOCH:-0}")
[[ $stamp == "$none" || $stamp == "$given" ]] ||
  fail "time stamp $stamp, expected $none or SOURCE_DATE_EPOCH's"
((status == 0)) && echo "statcalc.exe: imports ${dlls% }, Windows 6.0, time stamp $stamp"
exit "$status"
