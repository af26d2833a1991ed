#!/bin/sh
# Every include in the sources points down the layers. The folders of src/,
# bottom to top, are the ones listed below; a file in one of them may include
# its own folder and the folders before it, never one after it. A source
# file outside these folders fails too, and so does an include that climbs
# out of its folder with "..", so neither a new folder nor a relative path
# slips past the check.
# Usage: include-layers.sh SOURCE-FOLDER
set -eu
src=${1%/}
layers="platform service app catalog updates organizer window"
[ -d "$src" ] || { echo "no source folder $src" >&2; exit 2; }

found=$(mktemp)
trap 'rm -f "$found"' EXIT
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
# Adds the lines that grep finds to the list. A grep that fails (rather than
# finding nothing) ends the check, so an unreadable file never passes as clean.
search() {
    status=0
    grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' "$@" >> "$found" || status=$?
    [ "$status" -le 1 ] || { echo "grep failed on $*" >&2; exit 2; }
}

# Each folder against the folders after it, as one alternation
# ("catalog|updates|organizer|window" for app).
rest="$layers"
for layer in $layers; do
    rest=${rest#"$layer"}
    rest=${rest# }
    [ -d "$src/$layer" ] || { echo "no folder $src/$layer" >&2; exit 2; }
    [ -n "$rest" ] || continue
    higher=$(printf '%s' "$rest" | tr ' ' '|')
    search "$include($higher)/" "$src/$layer"
done

search "$include[^\">]*\.\./" "$src"

pattern=$(printf '%s' "$layers" | tr ' ' '|')
find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) |
    grep -vE "^$src/($pattern)/" | sed 's/$/: not in a folder of the layers/' >> "$found" || true

if [ -s "$found" ]; then
    echo "includes that do not point down the layers ($layers):" >&2
    sort "$found" >&2
    exit 1
fi
echo "every include points down the layers ($layers)"
