#!/usr/bin/env bash
# Writes DIST_DIR/picmeta_<version>_amd64.deb from a Linux build:
#   /usr/bin/picmeta                                      the command
#   /usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx    the plugin, where Debian's
#                                                         Double Commander keeps its own,
#                                                         with picmeta.lng beside it
#   /usr/share/picmeta/samples/                           the samples the command reports
#                                                         when given no names
#   /usr/share/man/man1/picmeta.1.gz, /usr/share/doc/picmeta/{README,copyright,changelog.gz}
# Depends comes from dpkg-shlibdeps. Needs dpkg-deb, dpkg-shlibdeps (dpkg-dev),
# strip and gzip.
# Usage: packaging/make-deb.sh SOURCE_DIR LINUX_BUILD_DIR DIST_DIR VERSION
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: make-deb.sh SOURCE_DIR LINUX_BUILD_DIR DIST_DIR VERSION" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
mkdir -p "$3"
dist_dir=$(cd "$3" && pwd)
version=$4

for tool in dpkg-deb dpkg-shlibdeps strip gzip; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make-deb: $tool is missing (bash scripts/setup-deps.sh --package)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/picmeta-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
plugin_dir="$root/usr/lib/doublecmd/plugins/wdx/picmeta"
doc_dir="$root/usr/share/doc/picmeta"
install -d -m 0755 "$root/DEBIAN" "$root/usr/bin" "$plugin_dir" "$root/usr/share/picmeta/samples" \
  "$root/usr/share/man/man1" "$doc_dir"

install -m 0755 "$build_dir/picmeta" "$root/usr/bin/picmeta"
# A plugin is a shared object: not executable by itself.
install -m 0644 "$build_dir/picmeta.wdx" "$plugin_dir/picmeta.wdx"
install -m 0644 "$source_dir/plugin/picmeta.lng" "$plugin_dir/picmeta.lng"
# As Debian's own packages are stripped: no symbols, no comments or notes of the build.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/picmeta" "$plugin_dir/picmeta.wdx"
install -m 0644 "$source_dir"/samples/* "$root/usr/share/picmeta/samples/"

subst() { sed -e "s/@PROJECT_VERSION@/$version/g" "$1"; }
subst "$source_dir/packaging/picmeta.1" | gzip -9n >"$root/usr/share/man/man1/picmeta.1.gz"
subst "$source_dir/packaging/readme-linux.txt" >"$doc_dir/README"
install -m 0644 "$source_dir/packaging/debian/copyright" "$doc_dir/copyright"
# A native package's changelog, dated by the last commit when there is one
# (so that the same sources give the same package).
when=$(git -C "$source_dir" log -1 --format=%cD 2>/dev/null || date -R)
{
  echo "picmeta ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- picmeta maintainers <maintainers@users.noreply.c-seed-112609bb.example>  $when"
} | gzip -9n >"$doc_dir/changelog.gz"
chmod 0644 "$root/usr/share/man/man1/picmeta.1.gz" "$doc_dir/README" "$doc_dir/changelog.gz"

# dpkg-shlibdeps reads the package's name from debian/control.
mkdir -p "$work/debian"
printf 'Source: picmeta\n\nPackage: picmeta\nArchitecture: amd64\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "$root/usr/bin/picmeta" "$root/usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@PROJECT_VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$source_dir/packaging/debian/control" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$dist_dir/picmeta_${version}_amd64.deb"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "make-deb: wrote $deb"
