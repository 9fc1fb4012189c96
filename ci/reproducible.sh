#!/usr/bin/env bash
# Checks that the release is reproducible: builds the commit checked out
# again with ci/release.sh, from a second clone in another path, under
# another umask and another time zone, at another time, and compares its
# SHA256SUMS with those of a release already built (dist/ by default).
# Where they differ, diffoscope (when installed) says how.
#
#   ci/release.sh && ci/reproducible.sh
#   ci/reproducible.sh path/to/other/dist
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$PWD"
first="$(realpath "${1:-dist}")"
[ -f "$first/SHA256SUMS" ] || { echo "reproducible: no SHA256SUMS in $first" >&2; exit 1; }
# Only a release of the commit checked out can be compared: its members
# carry the commit's time.
stamp="$(tar -tzvf "$(ls "$first"/glimro-*-linux-x86_64.tar.gz)" --full-time --utc | awk 'NR == 1 {print $4, $5}')"
if [ "$(date -u -d "$stamp" +%s)" != "$(git log -1 --format=%ct HEAD)" ]; then
  echo "reproducible: $first is not a release of $(git rev-parse --short HEAD) (its files are of $stamp)" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/glimro-reproducible.XXXXXX")"
trap 'rm -rf "$work"' EXIT
second="$work/another/checkout/of glimro"
mkdir -p "$second"
git -C "$second" init -q
git -C "$second" fetch -q "$checkout" HEAD
git -C "$second" checkout -q FETCH_HEAD

echo "reproducible: building again in $second"
(umask 0077 && TZ=Asia/Kathmandu GLIMRO_DIST="$work/dist" "$second/ci/release.sh" >"$work/release.log" 2>&1) || {
  cat "$work/release.log" >&2
  exit 1
}

if cmp -s "$first/SHA256SUMS" "$work/dist/SHA256SUMS"; then
  echo "reproducible: the same SHA256SUMS from both builds:"
  cat "$first/SHA256SUMS"
  exit 0
fi
echo "reproducible: the builds differ:" >&2
diff "$first/SHA256SUMS" "$work/dist/SHA256SUMS" >&2 || true
for f in "$first"/glimro*; do
  name="$(basename "$f")"
  cmp -s "$f" "$work/dist/$name" && continue
  if command -v diffoscope >/dev/null; then
    diffoscope --text - "$f" "$work/dist/$name" | head -n 200 >&2 || true
  else
    echo "$name differs (install diffoscope to see how)" >&2
  fi
done
exit 1
