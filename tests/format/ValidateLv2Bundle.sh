#!/bin/sh
# Runs lv2_validate (Debian lv2-dev, which calls sord_validate from sordi) on the built LV2
# bundle's Turtle files and fails on any error it reports. lv2_validate passes its arguments
# through an unquoted $@, so the bundle is copied to a path without spaces first.
#
# Usage: ValidateLv2Bundle.sh LV2_VALIDATE BUNDLE_DIR
set -u
validate=$1
bundle=$2

if [ ! -x "$validate" ]; then
    echo "lv2_validate not found (Debian package lv2-dev): the LV2 metadata check is skipped"
    exit 77
fi
if ! command -v sord_validate >/dev/null 2>&1; then
    echo "sord_validate not found (Debian package sordi): lv2_validate cannot run" >&2
    exit 1
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp -R "$bundle" "$work/bundle.lv2" || exit 1

"$validate" "$work"/bundle.lv2/*.ttl >"$work/report.txt" 2>&1
status=$?
grep -v '^Skipping file' "$work/report.txt"

summary=$(grep -E '^Found [0-9]+ errors' "$work/report.txt")
if [ "$status" -ne 0 ] || [ "$summary" = "" ] || [ "${summary#Found 0 errors}" = "$summary" ]; then
    echo "the LV2 bundle's metadata does not validate" >&2
    exit 1
fi
exit 0
