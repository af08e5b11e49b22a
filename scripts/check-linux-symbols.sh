#!/usr/bin/env bash
# Checks what a built Linux plugin or program needs from the system it runs
# on, with objdump:
# - no libstdc++ among its libraries (it is linked in), so no GLIBCXX_ or
#   CXXABI_ symbol version among its dynamic symbols;
# - of libgcc_s.so.1, the unwinder, nothing newer than GCC 4.2 had (GCC_4.2.0):
#   every system with glibc has that one;
# - no GLIBC_ symbol version above the given one (default 2.28, the C
#   library of the oldest systems the plugin supports);
# - with --plugin, exactly the five content plugin functions exported, all
#   else hidden.
# Usage: scripts/check-linux-symbols.sh [--glibc VERSION] [--plugin] [--objdump TOOL] FILE
# Prints what it found, one line each; exits 1 on any failure.
set -euo pipefail

limit=2.28
plugin=false
objdump=objdump
while [ $# -gt 1 ]; do
  case "$1" in
    --glibc) limit=$2; shift 2 ;;
    --plugin) plugin=true; shift ;;
    --objdump) objdump=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: check-linux-symbols.sh [--glibc VERSION] [--plugin] [--objdump TOOL] FILE" >&2; exit 2; }
file=$1
[ -f "$file" ] || { echo "FAIL: $file is missing"; exit 1; }

failures=0
fail() {
  echo "FAIL: $file: $*"
  failures=$((failures + 1))
}

# "VERSION NAME" per dynamic symbol that has a version, defined or not:
# objdump -T prints the version (in parentheses where it is hidden) before
# the name.
symbols=$("$objdump" -T "$file" | awk 'NF >= 6 && $(NF - 1) ~ /^\(?[A-Z]/ { v = $(NF - 1); gsub(/[()]/, "", v); print v, $NF }')
# The versions the file requires of its libraries, whether or not a symbol
# carries them (GLIBC_ABI_DT_RELR, say, which packed relocations need):
# "VERSION (requirement)" each, from objdump -p's version references.
references=$("$objdump" -p "$file" | awk '/^Version References:/ { on = 1; next } on && NF == 0 { on = 0 } on && NF >= 4 { print $NF, "(requirement)" }')
needed=$("$objdump" -p "$file" | awk '$1 == "NEEDED" { print $2 }')

echo "$file"
echo "  libraries: $(echo $needed)"
bad_libraries=$(grep -E '^libstdc\+\+' <<<"$needed" || true)
[ -z "$bad_libraries" ] || fail "needs $(echo $bad_libraries), which should be linked in"

symbols=$(printf '%s\n%s\n' "$symbols" "$references" | sed '/^$/d')
runtime=$(grep -E '^(GLIBCXX|CXXABI)_' <<<"$symbols" || true)
[ -z "$runtime" ] || fail "imports from the C++ runtime: $(echo "$runtime" | head -5 | tr '\n' ' ')"

# newer_than LIMIT PREFIX: "NAME@VERSION" for each symbol whose version
# PREFIX<number> is above LIMIT.
newer_than() {
  local limit=$1 prefix=$2 version name
  awk -v prefix="^$prefix[0-9]" '$1 ~ prefix { print }' <<<"$symbols" | while read -r version name; do
    [ "$(printf '%s\n%s\n' "$limit" "${version#"$prefix"}" | sort -V | tail -1)" = "$limit" ] || echo "$name@$version"
  done
}
unwinder=$(newer_than 4.2.0 GCC_)
[ -z "$unwinder" ] || fail "needs a libgcc_s newer than GCC 4.2's: $(echo $unwinder)"

# The highest GLIBC_ version, by version order; GLIBC_PRIVATE is no version.
versions=$(awk '$1 ~ /^GLIBC_[0-9]/ { sub(/^GLIBC_/, "", $1); print $1 }' <<<"$symbols" | sort -uV)
highest=$(tail -1 <<<"$versions")
echo "  GLIBC versions: $(echo $versions)"
[ -n "$versions" ] || fail "no GLIBC version found: objdump's output was not understood"
# A GLIBC_ requirement that is neither a number nor GLIBC_PRIVATE (checked
# below) names a feature of a newer C library.
features=$(awk '$1 ~ /^GLIBC_/ && $1 !~ /^GLIBC_[0-9]/ && $1 != "GLIBC_PRIVATE" { print $1 }' <<<"$symbols" | sort -u)
[ -z "$features" ] || fail "needs C library features beyond version numbers: $(echo $features)"
newer=$(newer_than "$limit" GLIBC_)
[ -z "$newer" ] || fail "needs a C library newer than $limit (highest: $highest): $(echo $newer)"
private=$(grep -E '^GLIBC_PRIVATE ' <<<"$symbols" || true)
[ -z "$private" ] || fail "uses the C library's private symbols: $(echo "$private" | tr '\n' ' ')"

if $plugin; then
  # Defined functions and objects with default visibility: the exports.
  # Global, weak and unique bindings alike: each is seen from outside.
  exports=$("$objdump" -T "$file" | awk '$2 ~ /^[gwu]$/ && $0 !~ /\*UND\*/ && ($3 == "DF" || $4 == "DF" || $3 == "DO" || $4 == "DO") { print $NF }' | LC_ALL=C sort)
  expected=$(printf '%s\n' ContentGetDetectString ContentGetSupportedField ContentGetValue ContentGetValueW \
    ContentSetDefaultParams)
  if [ "$exports" == "$expected" ]; then
    echo "  exports: $(echo $exports)"
  else
    fail "exports differ from the five content plugin functions: $(echo $exports)"
  fi
fi

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "  needs glibc $limit at most and no libstdc++: passed"
