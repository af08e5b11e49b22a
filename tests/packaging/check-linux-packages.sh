#!/usr/bin/env bash
# Makes the Linux tarball and the Debian package from a Linux build into a
# scratch folder and uses them as a user would:
# - the tarball, unpacked elsewhere: ./picmeta with no names reports the
#   samples shipped in it, as the build's command reports samples/;
# - the .deb, unpacked into a scratch root (dpkg-deb -x): its /usr/bin/picmeta
#   finds its plugin in Double Commander's plugin folder and its samples in
#   /usr/share/picmeta, and reports the same; the files and Depends are there;
# - neither command holds a path of this machine;
# - both carry the MIT licence (LICENSE, the machine-readable copyright file);
# - the manual page renders the escapes as the command prints them;
# - lintian, where installed, reports no error or warning, and with -I no
#   hardening tag: the binaries are built with Debian's hardening flags.
# Exit status 77 (a skip) when dpkg-deb or dpkg-shlibdeps is missing.
# Usage: check-linux-packages.sh SOURCE_DIR LINUX_BUILD_DIR VERSION
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
version=$3

for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is missing (bash scripts/setup-deps.sh --package installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/picmeta-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake -DPARTS=linux -DSOURCE_DIR="$source_dir" -DLINUX_DIR="$build_dir" -DDIST_DIR="$work/dist" \
  -DVERSION="$version" -P "$source_dir/packaging/package.cmake"
tarball="$work/dist/picmeta-$version-linux-x86_64.tar.gz"
deb="$work/dist/picmeta_${version}_amd64.deb"
ls -l "$work/dist"

expected=$("$build_dir/picmeta" --tsv "$source_dir/samples")
[ "$(wc -l <<<"$expected")" -ge 9 ] || fail "the build's command reported too little: $expected"

# A command's output with no names, run from an unrelated folder.
run_without_names() {
  (cd "$work" && "$1" --tsv)
}

# The packaged command must not look for this machine's folders.
no_build_paths() {
  local file=$1
  for path in "$source_dir" "$build_dir"; do
    if grep -qaF "$path" "$file"; then
      fail "$file holds the build machine's path $path"
    fi
  done
}

mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
unpacked="$work/unpacked/picmeta-$version-linux-x86_64"
for file in picmeta picmeta.wdx picmeta.lng README LICENSE samples/rgb-little-endian.tif; do
  [ -e "$unpacked/$file" ] || fail "the tarball lacks $file"
done
[ "$(run_without_names "$unpacked/picmeta")" == "$expected" ] ||
  fail "the unpacked ./picmeta without names does not report its samples as the build's command does"
(cd "$unpacked" && ./picmeta >/dev/null) || fail "./picmeta in the unpacked folder failed"
no_build_paths "$unpacked/picmeta"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/picmeta usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx \
            usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.lng usr/share/man/man1/picmeta.1.gz \
            usr/share/doc/picmeta/README usr/share/doc/picmeta/copyright usr/share/doc/picmeta/changelog.gz \
            usr/share/picmeta/samples/rgb-little-endian.tif; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
[ "$(run_without_names "$root/usr/bin/picmeta")" == "$expected" ] ||
  fail "the installed /usr/bin/picmeta without names does not report the installed samples"
version_text=$("$root/usr/bin/picmeta" --version)
grep -qx "picmeta $version" <<<"$version_text" || fail "--version says: $version_text"
grep -qxF "plugin: $root/usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx" <<<"$version_text" ||
  fail "the installed command does not load the installed plugin: $version_text"
no_build_paths "$root/usr/bin/picmeta"
copyright="$root/usr/share/doc/picmeta/copyright"
head -n1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
[ "$(grep -c '^License: MIT$' "$copyright")" -eq 2 ] || fail "the copyright file does not grant the MIT licence"
cmp -s "$unpacked/LICENSE" "$source_dir/LICENSE" || fail "the tarball's LICENSE differs from the project's"

# The manual page as man shows it gives the escapes of names as the command
# writes them (roff's \e is one backslash: \e\et would show as two).
if command -v man >/dev/null 2>&1; then
  page=$(MANWIDTH=1000 man -l "$root/usr/share/man/man1/picmeta.1.gz" 2>/dev/null | col -b)
  grep -qF 'a backslash is written \\, a tab \t, a line break \n and a carriage return \r' <<<"$page" ||
    fail "the manual page does not show the escapes as the command writes them"
  ! grep -qF '\\t' <<<"$page" || fail "the manual page shows a doubled backslash before t"
else
  echo "man is not installed: the manual page's rendering is not checked"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libgcc-s1; do
  grep -q "$library (>= " <<<"$depends" || fail "Depends lacks $library: $depends"
done
# libstdc++ is linked into both.
! grep -q "libstdc++" <<<"$depends" || fail "Depends names libstdc++, which the plugin and the command carry: $depends"
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" == "Package: picmeta Version: $version Architecture: amd64 " ] ||
  fail "control fields: $(dpkg-deb -f "$deb" Package Version Architecture)"

if command -v lintian >/dev/null 2>&1; then
  report=$(lintian -I "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  echo "lintian -I: ${report:-no tags}"
  ! grep -q '^[EW]: ' <<<"$report" || fail "lintian reports errors or warnings"
  ! grep -q 'hardening-' <<<"$report" || fail "lintian reports binaries built without hardening"
else
  echo "lintian is not installed: the package is not checked by it"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "Linux packages: all checks passed"
