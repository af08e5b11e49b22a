#!/usr/bin/env bash
# Checks the built Windows plugins and programs with objdump:
# - picmeta.wdx is a PE32 i386 DLL, picmeta.wdx64 a PE32+ x86-64 DLL;
# - each exports exactly the five content plugin functions, by name,
#   undecorated, with ordinals 1 to 5 in the interface's order;
# - the DLLs and picmeta.exe import from the system's own DLLs only (no
#   libgcc, libstdc++ or winpthread DLL to ship beside them);
# - each DLL imports exactly the functions listed in
#   scripts/windows-imports/<dll>.txt, so that a new import is a decision, and
#   none of the thread-control functions that antivirus heuristics flag;
# - the DLLs keep ASLR and DEP (DYNAMIC_BASE, NX_COMPAT; the x64 DLL also
#   HIGH_ENTROPY_VA);
# - the DLLs carry a version resource (.rsrc) with 1.0.0.0 and the description.
# Usage: scripts/check-windows-binaries.sh [BUILD_FOLDER...]
#   Each folder is a 32-bit build (with picmeta.wdx) or an x64 build (with
#   picmeta.wdx64); the default is build/win32 and build/win64, both required.
set -euo pipefail

if [ $# -eq 0 ]; then
    set -- build/win32 build/win64
fi
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# System DLLs that a mingw-w64 build with a static runtime may import.
system_dll='^(KERNEL32|msvcrt|USER32|ADVAPI32|SHELL32|ntdll|api-ms-win-.*)\.dll$'
imports_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/windows-imports"
# What a plugin has no business importing: the means to stop, inspect and
# change other threads and processes. The posix thread library that came
# with another thread model of the cross compiler brought these.
forbidden_imports='^(SuspendThread|ResumeThread|GetThreadContext|SetThreadContext|OpenProcess|DuplicateHandle|SetProcessAffinityMask|AddVectoredExceptionHandler|CreateRemoteThread|WriteProcessMemory)$'
expected_exports=$'1 ContentSetDefaultParams\n2 ContentGetValueW\n3 ContentGetValue\n4 ContentGetSupportedField\n5 ContentGetDetectString'

check_imports() {
    local objdump=$1 file=$2
    local dlls
    dlls=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [ -n "$dlls" ] || fail "$file: no import table found"
    while IFS= read -r dll; do
        [ -z "$dll" ] && continue
        if [[ ! "$dll" =~ $system_dll ]]; then
            fail "$file imports from $dll, which is not a system DLL"
        fi
    done <<<"$dlls"
    echo "  imports: $(echo $dlls)"
    return 0
}

# "DLL function" per imported function, sorted, from objdump -p's text.
imported_functions() {
    awk '
        /^\tDLL Name: / { dll = $3; next }
        dll != "" && /^\t[0-9a-f]+\t/ { print dll, $NF }
    ' <<<"$1" | LC_ALL=C sort
}

check_import_list() {
    local header=$1 file=$2
    local list="$imports_dir/$(basename "$file").txt"
    local actual
    actual=$(imported_functions "$header")
    if [ ! -f "$list" ]; then
        fail "$file: no list of allowed imports at $list"
        return 0
    fi
    local added removed
    added=$(LC_ALL=C comm -13 "$list" <(echo "$actual"))
    removed=$(LC_ALL=C comm -23 "$list" <(echo "$actual"))
    [ -z "$added" ] || fail "$file imports what $list does not list (add it there if it is meant): $(echo $added)"
    [ -z "$removed" ] || fail "$file no longer imports what $list lists (remove it there): $(echo $removed)"
    local bad
    bad=$(awk '{ print $2 }' <<<"$actual" | grep -E "$forbidden_imports" || true)
    [ -z "$bad" ] || fail "$file imports thread-control functions: $(echo $bad)"
    [ -z "$added$removed$bad" ] && echo "  imported functions: the $(wc -l <<<"$actual") of $(basename "$list")"
    return 0
}

# ASLR and DEP as the optional header's DllCharacteristics name them.
check_characteristics() {
    local header=$1 file=$2
    shift 2
    local flag
    for flag in "$@"; do
        grep -qE "^[[:space:]]+$flag\$" <<<"$header" || fail "$file lacks $flag"
    done
    echo "  characteristics: $*"
}

# "ordinal name" per export, ordered by ordinal.
exports_of() {
    local objdump=$1 file=$2
    "$objdump" -p "$file" | awk '
        /^Export Address Table -- Ordinal Base/ { base = $NF }
        /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
        names && /^[[:space:]]*\[/ {
            gsub(/[][]/, " "); print $1 + base, $2; next
        }
        names && !/^[[:space:]]*\[/ { names = 0 }
    ' | sort -n
}

# Hex dump of a section, one string of bytes.
section_hex() {
    local objdump=$1 file=$2 section=$3
    { "$objdump" -s -j "$section" "$file" 2>/dev/null || true; } |
        awk '/^ [0-9a-f]+ / { for (i = 2; i <= 5; i++) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i }'
}

check_format() {
    local header=$1 file=$2 format=$3
    if grep -q "file format $format\$" <<<"$header"; then
        echo "  format: $format"
    else
        fail "$file is not $format"
    fi
}

check_dll() {
    local objdump=$1 file=$2 format=$3 magic=$4
    echo "$file"
    if [ ! -f "$file" ]; then
        fail "$file is missing"
        return
    fi
    local header
    header=$("$objdump" -p "$file")
    check_format "$header" "$file" "$format"
    grep -q "^Magic[[:space:]]*$magic" <<<"$header" || fail "$file: optional header magic is not $magic"
    grep -q $'^\tDLL$' <<<"$header" || fail "$file is not marked as a DLL"

    local exports
    exports=$(exports_of "$objdump" "$file")
    if [ "$exports" == "$expected_exports" ]; then
        echo "  exports: $(echo "$exports" | tr '\n' ' ')"
    else
        fail "$file exports differ from the five functions with ordinals 1-5:"
        echo "$exports" | sed 's/^/    /'
    fi
    check_imports "$objdump" "$file"
    check_import_list "$header" "$file"
    if [ "$magic" == 020b ]; then
        check_characteristics "$header" "$file" DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA
    else
        check_characteristics "$header" "$file" DYNAMIC_BASE NX_COMPAT
    fi

    # The version resource: 1.0.0.0 in VS_FIXEDFILEINFO (signature, structure
    # version, file and product version as 1.0 / 0.0) and the UTF-16 strings
    # of the StringFileInfo block.
    local resource before=$failures
    resource=$(section_hex "$objdump" "$file" .rsrc)
    if [ -z "$resource" ]; then
        fail "$file has no version resource (.rsrc)"
        return
    fi
    [[ "$resource" == *bd04effe0000010000000100000000000000010000000000* ]] ||
        fail "$file: VS_FIXEDFILEINFO does not say 1.0.0.0"
    local text utf16
    for text in "TC plugin to show info for tiff/dng files" "1.0.0.0"; do
        utf16=$(printf '%s' "$text" | iconv -f ASCII -t UTF-16LE | od -An -tx1 | tr -d ' \n')
        [[ "$resource" == *"$utf16"* ]] || fail "$file: version resource lacks \"$text\""
    done
    [ "$failures" -eq "$before" ] && echo "  version resource: 1.0.0.0, \"TC plugin to show info for tiff/dng files\""
    return 0
}

check_exe() {
    local objdump=$1 file=$2 format=$3
    echo "$file"
    if [ ! -f "$file" ]; then
        fail "$file is missing"
        return
    fi
    check_format "$("$objdump" -p "$file")" "$file" "$format"
    check_imports "$objdump" "$file"
}

for folder in "$@"; do
    if [ -f "$folder/picmeta.wdx" ]; then
        check_dll i686-w64-mingw32-objdump "$folder/picmeta.wdx" pei-i386 010b
        check_exe i686-w64-mingw32-objdump "$folder/picmeta.exe" pei-i386
    elif [ -f "$folder/picmeta.wdx64" ]; then
        check_dll x86_64-w64-mingw32-objdump "$folder/picmeta.wdx64" pei-x86-64 020b
        check_exe x86_64-w64-mingw32-objdump "$folder/picmeta.exe" pei-x86-64
    else
        fail "$folder holds neither picmeta.wdx nor picmeta.wdx64"
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "Windows binaries: all checks passed"
