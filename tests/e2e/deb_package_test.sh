#!/usr/bin/env bash
# The Debian package, as a user gets it: built with cpack from the build tree, unpacked into a
# scratch root, its programs run from there and its desktop metadata validated.
#     deb_package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
deb=$(ls "$scratch"/out/kinorama_*.deb)
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

versions=$("$root/usr/bin/kinorama-cli" --versions) || fail "kinorama-cli --versions"
grep -q '^libavcodec  *59\.' <<<"$versions" || fail "--versions printed: $versions"
! ldd "$root/usr/bin/kinorama" | grep -q "not found" || fail "kinorama lacks a library"
desktop-file-validate "$root/usr/share/applications/org.kinorama.Kinorama.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.kinorama.Kinorama.metainfo.xml" \
  >/dev/null || fail "appstreamcli validate"
for file in usr/bin/kinorama usr/share/icons/hicolor/256x256/apps/kinorama.png \
            usr/share/kinorama/watermark.png usr/share/man/man1/kinorama.1.gz \
            usr/share/man/man1/kinorama-cli.1.gz; do
  [[ -f "$root/$file" ]] || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in libavcodec59 libavformat59 libavfilter8 libswscale6 libqt6widgets6 libqt6gui6; do
  [[ "$depends" == *"$package"* ]] || fail "Depends lacks $package: $depends"
done
echo passed
