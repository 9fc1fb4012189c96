#!/usr/bin/env bash
# What the cross builds (presets linux-aarch64, linux-i686, linux-s390x)
# need: Debian's cross compiler for each machine and qemu-user-static to
# run its programs, installed where they are missing; and the other
# machine's libvterm-dev, for the tests that drive the program through an
# emulated terminal. That package is downloaded by apt and unpacked into
# build/cross-deps/<arch>, where cmake/linux-cross.cmake looks for it;
# installing it would need the other machine's libc6 at exactly the host's
# version, which Debian's archive does not always have for every machine.
#
#   ci/cross-deps.sh arm64 i386 s390x
#
# Needs root (or sudo) the first time, to install the compilers, add the
# architectures to dpkg and fetch their package lists.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Each machine's compiler, as the toolchain files name it.
tools=(qemu-user-static)
for arch in "$@"; do
  case "$arch" in
    arm64) tools+=(aarch64-linux-gnu-g++:g++-aarch64-linux-gnu) ;;
    i386) tools+=(i686-linux-gnu-g++:g++-i686-linux-gnu) ;;
    s390x) tools+=(s390x-linux-gnu-g++:g++-s390x-linux-gnu) ;;
    *) echo "cross-deps: no cross build for $arch" >&2; exit 2 ;;
  esac
done
ci/install-missing.sh "${tools[@]}"

missing=()
for arch in "$@"; do
  [ -f "build/cross-deps/$arch/.unpacked" ] || missing+=("$arch")
done
[ ${#missing[@]} -gt 0 ] || exit 0

known="$(dpkg --print-foreign-architectures)"
added=false
for arch in "${missing[@]}"; do
  if ! grep -qx "$arch" <<<"$known"; then
    $sudo dpkg --add-architecture "$arch"
    added=true
  fi
done
if $added || ! apt-cache show "libvterm-dev:${missing[0]}" >/dev/null 2>&1; then
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
fi

download="$(mktemp -d "${TMPDIR:-/tmp}/glimro-cross-deps.XXXXXX")"
trap 'rm -rf "$download"' EXIT
chmod 0777 "$download"  # apt's download user writes there
for arch in "${missing[@]}"; do
  (cd "$download" && apt-get download -q "libvterm-dev:$arch")
  rm -rf "build/cross-deps/$arch"
  mkdir -p "build/cross-deps/$arch"
  dpkg-deb -x "$download"/libvterm-dev_*_"$arch".deb "build/cross-deps/$arch"
  touch "build/cross-deps/$arch/.unpacked"
done
