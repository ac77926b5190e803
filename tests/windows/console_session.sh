#!/usr/bin/env bash
# Runs the console sessions of statcalc.exe under wine, with wine's console host reporting each
# bell it sounds into a log the sessions read (their standard error):
#   tests/windows/console_session.sh build-windows/console_session_tests.exe build-windows/statcalc.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
STATCALC_EXE=$(realpath "$2")
export STATCALC_EXE
export STATCALC_WINE_LOG=$scratch/wine.log
export WINEDEBUG=-all,fixme+console
status=0
"$here/../../tools/wine-run" "$1" 2>"$STATCALC_WINE_LOG" || status=$?
if ((status != 0)); then
  echo "wine's log, its end:" >&2
  tail -n 20 "$STATCALC_WINE_LOG" >&2
fi
exit "$status"
