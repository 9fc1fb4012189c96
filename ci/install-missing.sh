#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages named that are not installed
# yet, in one go; nothing when all are there.
#
#   ci/install-missing.sh PACKAGE... COMMAND:PACKAGE...
#
# PACKAGE: installed unless dpkg has it. COMMAND:PACKAGE: installed where
# COMMAND is not on the PATH (a Node.js from elsewhere, say, brings its own
# npm). Uses sudo when not run as root; waits for another apt-get's lock.
set -euo pipefail

missing=()
for wanted in "$@"; do
  if [[ $wanted == *:* ]]; then
    command -v "${wanted%%:*}" >/dev/null || missing+=("${wanted#*:}")
  elif [ "$(dpkg-query -W -f='${Status}' "$wanted" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$wanted")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# A fresh machine has no package lists yet.
$sudo apt-get -o DPkg::Lock::Timeout=900 update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y \
  --no-install-recommends "${missing[@]}"
