#!/usr/bin/env bash
# Checks a built strandel.ax: a DLL for the given architecture (x64 or x86),
# exactly the five entry points by name with ordinals 1-5 in their fixed
# order, and imports from system DLLs only.
#
#   check_exports.sh MODULE.ax x64|x86      (OBJDUMP: the toolchain's objdump)
set -euo pipefail
ax=$1
arch=$2
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
dump=$("$objdump" -p "$ax")

# The format line names the machine (an objdump of the other architecture
# does not read the module at all).
case $arch in
  x64) format=pei-x86-64 ;;
  x86) format=pei-i386 ;;
  *) echo "usage: $0 MODULE.ax x64|x86" >&2; exit 2 ;;
esac
if ! grep -q "file format $format\$" <<<"$dump"; then
    echo "not a $arch module:"; grep 'file format' <<<"$dump"; exit 1
fi
if ! grep -qE '^\s+DLL$' <<<"$dump"; then  # a flag line under Characteristics
    echo "not a DLL"; exit 1
fi

expected="1 DllCanUnloadNow
2 DllGetClassObject
3 DllMain
4 DllRegisterServer
5 DllUnregisterServer"
# Rows of the name table: "[   i] Name"; the ordinal is i + the base (1).
# On x86 the names must be the plain ones, not the __stdcall symbols
# (_DllMain@12): that is what GetProcAddress and regsvr32 look up.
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
echo "$arch module: exports and imports as expected"
