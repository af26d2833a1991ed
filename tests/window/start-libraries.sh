#!/bin/sh
# The program's start loads no library that only later work needs: libcurl,
# libsecret and libarchive are opened when first used, so none of them may be
# among the libraries the executable names for the dynamic linker.
# Usage: start-libraries.sh PROGRAM. Exits 77 (skipped) without readelf.
set -eu
program="$1"
command -v readelf >/dev/null 2>&1 || exit 77
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no libraries listed for $program" >&2; exit 1; }
status=0
for library in libcurl libsecret libarchive libgio libgobject; do
    if printf '%s\n' "$needed" | grep -q "^$library[.-]"; then
        echo "$program loads $library at start" >&2
        status=1
    fi
done
exit "$status"
