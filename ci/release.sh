#!/usr/bin/env bash
# Builds every release artefact of the commit checked out, from a clean
# export of it (uncommitted changes are not in a release), into dist/:
#
#   glimro-VERSION-linux-ARCH.tar.gz    ARCH x86_64, aarch64, i686: a folder
#                                       glimro-VERSION-linux-ARCH/ with the
#                                       static, stripped glimro, glimro.1,
#                                       README.md, LICENSE and CHANGELOG.md
#   glimro_VERSION_DEBARCH.deb          DEBARCH amd64, arm64, i386
#   glimro-VERSION-windows-x86_64.zip   a folder of the same name with
#                                       glimro.exe (stripped), README.txt and
#                                       LICENSE.txt (CRLF line ends)
#   glimro-VERSION-web.zip              a folder glimro-VERSION-web/ with the
#                                       page and everything it loads
#   SHA256SUMS                          sha256sum's lines for all of them
#
# VERSION is the project's version in CMakeLists.txt. The same commit gives
# the same bytes wherever and whenever it is built: every time stamp is the
# commit's (SOURCE_DATE_EPOCH), archive members are sorted, owned by root
# with fixed modes, and no path of the build machine gets into a binary
# (cmake/release-flags.cmake).
#
#   ci/release.sh                 # into dist/ of this checkout
#   GLIMRO_DIST=/some/dir ci/release.sh
#
# Installs what it needs (Debian packages, and the npm packages of
# package-lock.json for the page) where it is missing. ci/release-test.sh
# then tests each artefact where its user runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$PWD"

fail() {
  echo "release: $*" >&2
  exit 1
}

# What the builds need, as Debian packages, where missing.
# qemu-user-static: the cross builds' toolchain files name their emulator.
needed=(cmake ninja-build g++ g++-aarch64-linux-gnu g++-i686-linux-gnu g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 qemu-user-static dpkg-dev file zip gzip git)
# The page's, each where its command is missing.
ci/install-missing.sh "${needed[@]}" emcc:emscripten node:nodejs npm:npm

version="$(sed -n 's/^project(glimro VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || fail "no version in the project() line of CMakeLists.txt"
commit="$(git rev-parse HEAD)"
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct HEAD)"
export SOURCE_DATE_EPOCH
# Whatever the machine's settings: UTC for the times zip writes in local
# time, the C locale for every sort, and files made readable by all.
export TZ=UTC LC_ALL=C
umask 022
jobs="${GLIMRO_JOBS:-4}"
dist="${GLIMRO_DIST:-$checkout/dist}"

work="$(mktemp -d "${TMPDIR:-/tmp}/glimro-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT
src="$work/glimro"
mkdir "$src"
git archive --format=tar "$commit" | tar -x -C "$src"
echo "release: glimro $version from $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

out="$work/dist"
stage="$work/stage"
mkdir -p "$out" "$stage"

# A step's output shown only when it fails.
quiet() {
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log" >&2
    fail "failed: $*"
  fi
}

# Every time stamp in a folder the commit's, every directory and program
# 0755 and every other file 0644.
settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  [ $# -lt 2 ] || chmod 0755 "${@:2}"
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# A gzipped tar of the folder $2 in $1, members sorted and owned by root.
pack_tar() {
  tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$1" -cf - "$2" | gzip -9n >"$3"
}

# A zip of the folder $2 in $1, members sorted, no extra fields (owners,
# other time stamps), no directory entries.
pack_zip() {
  (cd "$1" && find "$2" -type f | sort | zip -q -X -D -9 "$3" -@)
}

# CRLF line ends, for the files a Windows user opens in Notepad.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }

build_linux() {
  local arch="$1" deb_arch="$2" toolchain="$3"
  local build="$src/build/linux-$arch"
  echo "== linux-$arch"
  quiet cmake -S "$src" -B "$build" -G Ninja ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$src/cmake/$toolchain"} \
    -DCMAKE_BUILD_TYPE=Release -DGLIMRO_TESTS=OFF -DGLIMRO_LTO=ON
  quiet cmake --build "$build" -j "$jobs" --target glimro
  local strip
  strip="$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")"

  local folder="glimro-$version-linux-$arch"
  mkdir -p "$stage/$folder"
  "$strip" --strip-all --remove-section=.comment -o "$stage/$folder/glimro" "$build/src/generator/glimro"
  cp "$src/doc/glimro.1" "$src/README.md" "$src/LICENSE" "$stage/$folder/"
  cp "$src/CHANGELOG.md" "$stage/$folder/CHANGELOG.md"
  settle "$stage/$folder" "$stage/$folder/glimro"
  pack_tar "$stage" "$folder" "$out/$folder.tar.gz"

  (cd "$build" && quiet cpack -G DEB)
  cp "$build/glimro_${version}_$deb_arch.deb" "$out/"
}

build_linux x86_64 amd64 ""
build_linux aarch64 arm64 linux-aarch64.cmake
build_linux i686 i386 linux-i686.cmake

echo "== windows-x86_64"
build="$src/build/windows"
quiet cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DGLIMRO_TESTS=OFF -DGLIMRO_LTO=ON
quiet cmake --build "$build" -j "$jobs" --target glimro
folder="glimro-$version-windows-x86_64"
mkdir -p "$stage/$folder"
x86_64-w64-mingw32-strip --strip-all -o "$stage/$folder/glimro.exe" "$build/src/generator/glimro.exe"
crlf "$src/README.md" "$stage/$folder/README.txt"
crlf "$src/LICENSE" "$stage/$folder/LICENSE.txt"
settle "$stage/$folder" "$stage/$folder/glimro.exe"
pack_zip "$stage" "$folder" "$out/$folder.zip"

echo "== web"
# xterm.js, copied into the page, from the npm packages package-lock.json
# names.
(cd "$src" && quiet npm ci --no-audit --no-fund)
build="$src/build/web"
quiet cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/emscripten.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DGLIMRO_TESTS=OFF
quiet cmake --build "$build" -j "$jobs" --target web_page
folder="glimro-$version-web"
cp -R "$build/page" "$stage/$folder"
settle "$stage/$folder"
pack_zip "$stage" "$folder" "$out/$folder.zip"

(cd "$out" && sha256sum -- glimro* >SHA256SUMS)

mkdir -p "$dist"
rm -f "$dist"/glimro* "$dist/SHA256SUMS"
cp "$out"/* "$dist/"
echo "release: in $dist"
(cd "$dist" && ls -l && cat SHA256SUMS)
