#!/usr/bin/env bash
# Tests each artefact ci/release.sh made, once, as its user runs it:
#   - SHA256SUMS: every artefact listed, and each one's sum checks;
#   - each Linux archive: its folder holds exactly what it should, owned by
#     root, and its static, stripped glimro (at most 820,000 bytes on
#     x86_64) runs the work path and the
#     rejection path in temporary game folders (ci/check-program.sh):
#     x86_64 and i686 directly, aarch64 under qemu-aarch64-static;
#   - each .deb: lintian at every level (pedantic and experimental tags
#     included) finds nothing; the amd64 one is installed, checked and
#     removed (ci/package.sh), the others' glimro run from their contents;
#   - the Windows zip: its files, README.txt and LICENSE.txt with CRLF line
#     ends, and glimro.exe on both paths under wine;
#   - the page's zip: unpacked, served by a static server and driven in
#     headless Chromium by the page's tests, everything it loads from itself.
#
#   ci/release-test.sh             # dist/ of this checkout
#   GLIMRO_DIST=/some/dir ci/release-test.sh
#
# Installs what it needs (qemu-user-static, wine, lintian, chromium, ...)
# where it is missing; the page's tests need npm ci done in this checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$PWD"
dist="$(realpath "${GLIMRO_DIST:-dist}")"
export LC_ALL=C

fail() {
  echo "release-test: $*" >&2
  exit 1
}

needed=(qemu-user-static wine lintian dpkg-dev man-db file unzip tar gzip)
ci/install-missing.sh "${needed[@]}" node:nodejs chromium:chromium

version="$(sed -n 's/^project(glimro VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)"
linux=(x86_64:amd64 aarch64:arm64 i686:i386)
expected=()
for pair in "${linux[@]}"; do
  expected+=("glimro-$version-linux-${pair%%:*}.tar.gz" "glimro_${version}_${pair#*:}.deb")
done
expected+=("glimro-$version-windows-x86_64.zip" "glimro-$version-web.zip")

work="$(mktemp -d "${TMPDIR:-/tmp}/glimro-release-test.XXXXXX")"
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== SHA256SUMS"
listed="$(awk '{print $2}' "$dist/SHA256SUMS" | sort)"
[ "$listed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "SHA256SUMS lists: $listed"
(cd "$dist" && sha256sum --strict -c SHA256SUMS)

# How a program of the given machine runs here.
runner() {
  case "$1" in
    aarch64) echo qemu-aarch64-static ;;
    *) echo "" ;;
  esac
}

for pair in "${linux[@]}"; do
  arch="${pair%%:*}"
  folder="glimro-$version-linux-$arch"
  echo "== $folder.tar.gz"
  members="$(tar -tvzf "$dist/$folder.tar.gz" --numeric-owner)"
  echo "$members"
  names="$(awk '{print $6}' <<<"$members" | tr '\n' ' ')"
  [ "$names" = "$folder/ $folder/CHANGELOG.md $folder/LICENSE $folder/README.md $folder/glimro $folder/glimro.1 " ] ||
    fail "$folder.tar.gz holds: $names"
  owners="$(awk '{print $2}' <<<"$members" | sort -u | tr '\n' ' ')"
  [ "$owners" = "0/0 " ] || fail "$folder.tar.gz has members owned by $owners"
  tar -xzf "$dist/$folder.tar.gz" -C "$work"
  description="$(file -b "$work/$folder/glimro")"
  echo "glimro: $description"
  case "$description" in *"statically linked"*", stripped"*) ;; *) fail "$folder/glimro is not static and stripped" ;; esac
  # What the x86_64 binary may weigh: it grows past this only when the link
  # takes in parts of the C++ or C library again that the program does not
  # use (see src/generator/cxx_runtime.cpp).
  size="$(stat -c %s "$work/$folder/glimro")"
  if [ "$arch" = x86_64 ] && [ "$size" -gt 820000 ]; then fail "$folder/glimro is $size bytes, more than 820,000"; fi
  # shellcheck disable=SC2046
  ci/check-program.sh $(runner "$arch") "$work/$folder/glimro"
done

echo "== the Debian packages"
for pair in "${linux[@]}"; do
  arch="${pair%%:*}"
  deb="$dist/glimro_${version}_${pair#*:}.deb"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "${pair#*:}" ] || fail "$deb is for $(dpkg-deb -f "$deb" Architecture)"
  out="$(lintian --fail-on error,warning,info,pedantic --display-info --display-experimental --pedantic "$deb" 2>&1)" ||
    fail "lintian finds something in $deb: $out"
  if grep -qv '^running with root privileges' <<<"$out"; then fail "lintian says of $deb: $out"; fi
  echo "lintian: $(basename "$deb"): nothing at any level"
  if [ "$arch" != x86_64 ]; then
    dpkg-deb -x "$deb" "$work/deb-$arch"
    # shellcheck disable=SC2046
    ci/check-program.sh $(runner "$arch") "$work/deb-$arch/usr/bin/glimro"
  fi
done
PACKAGE_DEB="$dist/glimro_${version}_amd64.deb" ci/package.sh

folder="glimro-$version-windows-x86_64"
echo "== $folder.zip"
unzip -Z "$dist/$folder.zip"
names="$(unzip -Z1 "$dist/$folder.zip" | tr '\n' ' ')"
[ "$names" = "$folder/LICENSE.txt $folder/README.txt $folder/glimro.exe " ] || fail "$folder.zip holds: $names"
unzip -q "$dist/$folder.zip" -d "$work"
for text in README.txt LICENSE.txt; do
  if grep -q $'[^\r]$' "$work/$folder/$text" || grep -q $'^$' "$work/$folder/$text"; then
    fail "$folder/$text has a line not ended by CR LF"
  fi
done
description="$(file -b "$work/$folder/glimro.exe")"
echo "glimro.exe: $description"
case "$description" in *"PE32+ executable"*"x86-64"*) ;; *) fail "$folder/glimro.exe is no 64-bit Windows program" ;; esac
if x86_64-w64-mingw32-objdump -h "$work/$folder/glimro.exe" 2>/dev/null | grep -q '\.debug'; then
  fail "$folder/glimro.exe is not stripped"
fi
WINEPREFIX="$work/wine"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot failed"; }
wineserver -w
ci/check-program.sh wine "$work/$folder/glimro.exe"

folder="glimro-$version-web"
echo "== $folder.zip"
unzip -Z "$dist/$folder.zip"
unzip -q "$dist/$folder.zip" -d "$work"
[ -f "$work/$folder/index.html" ] || fail "$folder.zip has no $folder/index.html"
[ -f node_modules/puppeteer-core/package.json ] || npm ci --no-audit --no-fund --silent
# Every page test, the program's cases and the browser tool's, on the
# unpacked page.
for pair in page_test.mjs:program_cases tool_test.mjs:tool_cases; do
  cases="$(sed -n "s/^set(${pair#*:} \(.*\))\$/\1/p" test/web/CMakeLists.txt)"
  [ -n "$cases" ] || fail "no ${pair#*:} in test/web/CMakeLists.txt"
  for name in $cases; do
    GLIMRO_PAGE="$work/$folder" GLIMRO_NATIVE="$work/glimro-$version-linux-x86_64/glimro" \
      GLIMRO_WEB_ARTIFACTS="$work/screenshots" node "test/web/${pair%%:*}" "$name"
  done
done

echo "release-test: every artefact in $dist works where its user runs it"
