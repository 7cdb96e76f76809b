#!/usr/bin/env bash
# Checks a built strandel.ax: exactly the five entry points by name with
# ordinals 1-5 in their fixed order, and imports from system DLLs only.
set -euo pipefail
ax=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
dump=$("$objdump" -p "$ax")

expected="1 DllCanUnloadNow
2 DllGetClassObject
3 DllMain
4 DllRegisterServer
5 DllUnregisterServer"
# Rows of the name table: "[   i] Name"; the ordinal is i + the base (1).
base=$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' <<<"$dump" | head -n1)
actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
         sed -n 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
         awk -v b="$base" '{ print $1 + b, $2 }')
if [[ "$actual" != "$expected" ]]; then
    echo "exports differ:"; echo "$actual"; exit 1
fi

allowed='^(KERNEL32|ADVAPI32|ole32|OLEAUT32|msvcrt|USER32|api-ms-win-.*)\.dll$'
bad=0
while read -r dll; do
    if ! grep -qiE "$allowed" <<<"$dll"; then echo "non-system import: $dll"; bad=1; fi
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
[[ $bad == 0 ]] || exit 1
echo "exports and imports as expected"
