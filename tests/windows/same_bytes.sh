#!/usr/bin/env bash
# A batch run of statcalc.exe under wine writes the same bytes as the POSIX build on the same
# input, and ends with the same status:
#   tests/windows/same_bytes.sh build-windows/statcalc.exe build-test/statcalc
# The first program runs through tools/wine-run, or through the command in SAME_BYTES_RUNNER
# (another processor's build under its emulator: SAME_BYTES_RUNNER=qemu-aarch64-static).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
windows=$1
posix=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

inputs=(
  $'\n4\n1\n2\n3\n4\nn\n'
  $'\n3\n1\n2\n4\ny\n2\n-7\nx\n9\nn\n'
  $'\r12\r0\r'
  $'\r\n3\r\nabc\r\n99999\r\n&HFF\r\n1e3\r\n-3\r\ny\r\n-2\r\nY\r\n0\r\n'
  $'\n3\n1\n'
  $'x'
  ''
  $'\n5\n\t1 2\n"q\n1.5%\n-32768\n32767\n7\n\001\177\n'
)
# And a long one: calculations of random counts and numbers, from a fixed seed.
python3 - >"$scratch/long" <<'PY'
import random
random.seed(20)
out = ["\n"]
for _ in range(2000):
    n = random.randint(1, 10)
    out.append(f"{n}\n")
    out.extend(f"{random.randint(-32768, 32767)}\n" for _ in range(n))
    out.append("y\n")
out.append("0\n")
print("".join(out), end="")
PY

compare() {
  local name=$1 input=$2 ws=0 ps=0
  ${SAME_BYTES_RUNNER:-"$here/../../tools/wine-run"} "$windows" <"$input" >"$scratch/windows.out" 2>"$scratch/windows.err" || ws=$?
  "$posix" <"$input" >"$scratch/posix.out" 2>"$scratch/posix.err" || ps=$?
  if ! cmp -s "$scratch/windows.out" "$scratch/posix.out" || ((ws != ps)); then
    echo "different for $name: status $ws (Windows) and $ps (POSIX)" >&2
    cmp "$scratch/windows.out" "$scratch/posix.out" >&2 || true
    exit 1
  fi
}

for i in "${!inputs[@]}"; do
  printf '%s' "${inputs[$i]}" >"$scratch/input"
  compare "input $i" "$scratch/input"
done
compare "the long input" "$scratch/long"
# And a file as Windows PowerShell's > writes it: UTF-16LE with its byte-order mark, a
# character of code page 437 among the entries and one it lacks.
python3 -c 'import sys; sys.stdout.buffer.write(b"\xff\xfe" + "\r\n3\r\n1\r\n\u00e9\r\n2\u20ac\r\n4\r\nn\r\n".encode("utf-16-le"))' \
  >"$scratch/utf16"
compare "a UTF-16 file" "$scratch/utf16"
echo "the same bytes and status from $windows and $posix on $((${#inputs[@]} + 2)) inputs"
