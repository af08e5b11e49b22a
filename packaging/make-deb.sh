#!/usr/bin/env bash
# Writes DIST_DIR/picmeta_<version>_<arch>.deb from a Linux build (ARCH amd64,
# the default, or arm64 from the arm64 cross build):
#   /usr/bin/picmeta                                      the command
#   /usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx    the plugin, where Debian's
#                                                         Double Commander keeps its own,
#                                                         with picmeta.lng beside it
#   /usr/share/picmeta/samples/                           the samples the command reports
#                                                         when given no names
#   /usr/share/man/man1/picmeta.1.gz, /usr/share/doc/picmeta/{README,copyright,changelog.gz}
# Depends comes from dpkg-shlibdeps. Needs dpkg-deb, dpkg-shlibdeps (dpkg-dev),
# strip (aarch64-linux-gnu-strip for arm64) and gzip.
# Usage: packaging/make-deb.sh SOURCE_DIR LINUX_BUILD_DIR DIST_DIR VERSION [ARCH]
set -euo pipefail
[ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: make-deb.sh SOURCE_DIR LINUX_BUILD_DIR DIST_DIR VERSION [ARCH]" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
mkdir -p "$3"
dist_dir=$(cd "$3" && pwd)
version=$4
arch=${5:-amd64}
case "$arch" in
  amd64) strip=strip ;;
  arm64) strip=aarch64-linux-gnu-strip ;;
  *) echo "make-deb: no build for the architecture $arch" >&2; exit 2 ;;
esac

for tool in dpkg-deb dpkg-shlibdeps "$strip" gzip; do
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
"$strip" --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/picmeta" "$plugin_dir/picmeta.wdx"
install -m 0644 "$source_dir"/samples/* "$root/usr/share/picmeta/samples/"

machine=$([ "$arch" = arm64 ] && echo aarch64 || echo x86_64)
subst() { sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@DEB_ARCH@/$arch/g" -e "s/@LINUX_MACHINE@/$machine/g" "$1"; }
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

# dpkg-shlibdeps reads the package's name from debian/control. For arm64 it
# reads the libraries' dependency information from the cross toolchain's
# own arm64 libraries (libc6-arm64-cross, libgcc-s1-arm64-cross), which
# name their cross packages; on an arm64 system those are libc6 and
# libgcc-s1, of the same versions. Their shlibs files give the versions of
# the packages themselves, not of the symbols used: libc6 (>= 2.36) there,
# where the amd64 package says 2.34.
mkdir -p "$work/debian"
printf 'Source: picmeta\n\nPackage: picmeta\nArchitecture: %s\n' "$arch" >"$work/debian/control"
shlibdeps=(dpkg-shlibdeps -O)
if [ "$arch" = arm64 ]; then
  shlibdeps=(env DEB_HOST_ARCH=arm64 DEB_HOST_MULTIARCH=aarch64-linux-gnu dpkg-shlibdeps -O -l/usr/aarch64-linux-gnu/lib)
fi
depends=$(cd "$work" && "${shlibdeps[@]}" "$root/usr/bin/picmeta" "$root/usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx" |
  sed -n 's/^shlibs:Depends=//p' | sed -e 's/:arm64//g' -e 's/-arm64-cross//g')
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@PROJECT_VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" -e "s/@DEB_ARCH@/$arch/" \
  "$source_dir/packaging/debian/control" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$dist_dir/picmeta_${version}_${arch}.deb"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "make-deb: wrote $deb"
