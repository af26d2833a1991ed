#!/bin/sh
# Removes the chosen formats of the maker's plug-ins from this computer.
#
# Started as root by /bin/sh, after the signature test of the installed
# application, with exactly two arguments:
#   1. a product id: "all" or one of gate, deesser, analyzer, eq, compressor,
#      limiter, pitchshifter, delay, reverb, noisereduction, volmira, kestrune;
#   2. the chosen formats, ascending and comma-joined: AAX, AU, VST3, AAX,AU,
#      AAX,VST3, AU,VST3 or AAX,AU,VST3.
# Anything else is refused before anything is touched.
#
# Only the bundles of the chosen formats are removed; presets and the manager
# application are never touched. Every bundle is archived and the archive
# tested before the bundle goes, into a private folder of
# "/Library/Application Support/Orvanta/Installer Backups". An Audio Unit
# container leaves the installer backup form that the manager's restore
# screen lists: "au-<product>.XXXXXX" holding "original.zip" (0600) and the
# four-line "RESTORE.txt". Other formats leave "<format>-<product>.XXXXXX"
# with the same archive and a three-line note, for restoring by hand.
#
# Standard output gets one line per removed bundle and a closing line; a
# failure ends the run with a non-zero status and one line on standard error.

umask 077
# Paths are never patterns.
set -f
PATH=/usr/bin:/bin
export PATH
# Nothing inherited may steer the archive tools.
unset ZIP ZIPOPT UNZIP UNZIPOPT
LC_ALL=C
export LC_ALL
newline='
'
IFS=$newline

# The system root. Fixed in the shipped script: no argument or environment
# variable can move where a root process deletes.
ORVANTA_ROOT=''

APPLICATIONS="$ORVANTA_ROOT/Applications"
ORGANIZED="$ORVANTA_ROOT/Applications/Orvanta/Audio Units"
COMPONENTS="$ORVANTA_ROOT/Library/Audio/Plug-Ins/Components"
VST3_FOLDER="$ORVANTA_ROOT/Library/Audio/Plug-Ins/VST3"
AAX_FOLDER="$ORVANTA_ROOT/Library/Application Support/Avid/Audio/Plug-Ins"
BACKUPS="$ORVANTA_ROOT/Library/Application Support/Orvanta/Installer Backups"
ALL_PRODUCTS='gate deesser analyzer eq compressor limiter pitchshifter delay reverb noisereduction volmira kestrune'

# The path as the system names it: notes and messages carry it, and the
# restore matches the note's path against its own table.
system_path() {
    printf '%s' "${1#"$ORVANTA_ROOT"}"
}

fail() {
    printf '%s\n' "$2" >&2
    exit "$1"
}

# Product id -> container|bundle identifier|name of the plug-in bundles.
product_row() {
    case "$1" in
    gate) echo 'StrenkGateAU.app|com.orvanta.strenkgate|Orvanta Strenk Gate' ;;
    deesser) echo 'Orvanta Strenk De-Esser AU.app|com.orvanta.strenkdeesser.auhost|Orvanta Strenk De-Esser' ;;
    analyzer) echo 'Orvanta Strenk Analyzer AU.app|com.orvanta.strenkanalyzer.auhost|Orvanta Strenk Analyzer' ;;
    eq) echo 'Orvanta Strenk EQ AU.app|com.orvanta.strenkeq.auhost|Orvanta Strenk EQ' ;;
    compressor) echo 'Orvanta Strenk Compressor AU.app|com.orvanta.strenkcompressor.auhost|Orvanta Strenk Compressor' ;;
    limiter) echo 'Orvanta Strenk Limiter AU.app|com.orvanta.strenklimiter.auhost|Orvanta Strenk Limiter' ;;
    pitchshifter) echo 'Orvanta Strenk Pitch Shifter AU.app|com.orvanta.strenkpitchshifter.auhost|Orvanta Strenk Pitch Shifter' ;;
    delay) echo 'Orvanta Strenk Delay AU.app|com.orvanta.strenkdelay.auhost|Orvanta Strenk Delay' ;;
    reverb) echo 'Orvanta Strenk Reverb AU.app|com.orvanta.strenkreverb.auhost|Orvanta Strenk Reverb' ;;
    noisereduction) echo 'Orvanta Strenk Noise Reduction AU.app|com.orvanta.strenknoisereduction.auhost|Orvanta Strenk Noise Reduction' ;;
    volmira) echo 'Orvanta Strenk Volmira AU.app|com.orvanta.volmira.auhost|Orvanta Volmira' ;;
    kestrune) echo 'Orvanta KESTRUNE AU.app|com.orvanta.kestrune.auhost|Orvanta KESTRUNE' ;;
    *) return 1 ;;
    esac
}

[ "$#" -eq 2 ] || fail 64 'Argumentos de desinstalação inválidos.'
case "$1" in
all) products=$ALL_PRODUCTS ;;
*)
    product_row "$1" >/dev/null || fail 64 'Argumentos de desinstalação inválidos.'
    products=$1
    ;;
esac
case "$2" in
AAX | AU | VST3 | AAX,AU | AAX,VST3 | AU,VST3 | AAX,AU,VST3) formats=$2 ;;
*) fail 64 'Argumentos de desinstalação inválidos.' ;;
esac
[ "$(id -u)" = 0 ] || fail 77 'A desinstalação precisa de permissão de administrador.'

has_format() {
    case ",$formats," in
    *",$1,"*) return 0 ;;
    *) return 1 ;;
    esac
}

# True when the folder is a real folder (not a link) owned by root, not
# writable by others and writable by its group only when that is root's group.
safe_folder() {
    [ -d "$1" ] && [ ! -L "$1" ] || return 1
    facts=$(stat -c '%u %g %a' -- "$1") || return 1
    IFS=' '
    set -- $facts
    IFS=$newline
    [ "$1" = 0 ] || return 1
    mode=$((0$3))
    [ $((mode & 2)) -eq 0 ] || return 1
    [ $((mode & 16)) -eq 0 ] || [ "$2" = 0 ] || return 1
    return 0
}

# Every folder from the root down to $1 must be safe, so nobody but root can
# swap a link into the path between the checks and the removal.
safe_path() {
    safe_folder "$ORVANTA_ROOT/" || return 1
    rest=${1#"$ORVANTA_ROOT"}
    walked=$ORVANTA_ROOT
    IFS=/
    for part in $rest; do
        [ -n "$part" ] || continue
        walked="$walked/$part"
        IFS=$newline
        safe_folder "$walked" || return 1
        IFS=/
    done
    IFS=$newline
    return 0
}

# Lists "kind|product|path|identifier" for every chosen bundle that exists.
# A bundle place holding anything but a plain folder stops the whole run
# before anything is removed.
targets=''
add_target() {
    # $1 kind, $2 product, $3 path, $4 identifier
    if [ ! -e "$3" ] && [ ! -L "$3" ]; then
        return 0
    fi
    parent=${3%/*}
    safe_path "$parent" || fail 1 "Pasta com permissões inesperadas: $parent. Nada foi removido."
    if [ -L "$3" ] || [ ! -d "$3" ]; then
        fail 1 "Item inesperado em $3. Nada foi removido."
    fi
    targets="$targets$1|$2|$3|$4$newline"
}

IFS=' '
for product in $products; do
    IFS=$newline
    row=$(product_row "$product")
    container=${row%%|*}
    rest=${row#*|}
    identifier=${rest%%|*}
    name=${rest#*|}
    if has_format AU; then
        add_target au "$product" "$APPLICATIONS/$container" "$identifier"
        add_target au "$product" "$ORGANIZED/$container" "$identifier"
        add_target component "$product" "$COMPONENTS/$name.component" ''
    fi
    if has_format VST3; then
        add_target vst3 "$product" "$VST3_FOLDER/$name.vst3" ''
    fi
    if has_format AAX; then
        add_target aax "$product" "$AAX_FOLDER/$name.aaxplugin" ''
    fi
    IFS=' '
done
IFS=$newline

if [ -z "$targets" ]; then
    echo 'Nenhum plugin dos formatos escolhidos estava instalado.'
    exit 0
fi

# The backup folder: created one level at a time when missing (public
# parents, private last level); an existing one must already be private to
# root. It is never re-permissioned.
make_folder() {
    # $1 path, $2 mode
    if [ ! -e "$1" ] && [ ! -L "$1" ]; then
        mkdir -m "$2" -- "$1" || fail 1 "Não foi possível criar $1. Nada foi removido."
    fi
    safe_folder "$1" || fail 1 "Pasta com permissões inesperadas: $1. Nada foi removido."
}
safe_path "$ORVANTA_ROOT/" || fail 1 'A pasta raiz tem permissões inesperadas. Nada foi removido.'
make_folder "$ORVANTA_ROOT/Library" 755
make_folder "$ORVANTA_ROOT/Library/Application Support" 755
make_folder "$ORVANTA_ROOT/Library/Application Support/Orvanta" 755
make_folder "$BACKUPS" 700
facts=$(stat -c '%a' -- "$BACKUPS") || fail 1 "Não foi possível conferir $BACKUPS. Nada foi removido."
[ $((0$facts & 63)) -eq 0 ] || fail 1 "Pasta com permissões inesperadas: $BACKUPS. Nada foi removido."

# Archives one bundle into a new private folder and tests the archive.
# Prints the folder. The bundle itself is not touched.
archive() {
    # $1 kind, $2 product, $3 path, $4 identifier
    folder=$(mktemp -d -- "$BACKUPS/$1-$2.XXXXXX") || return 1
    parent=${3%/*}
    bundle=${3##*/}
    (cd -P -- "$parent" && /usr/bin/env -i PATH=/usr/bin:/bin /usr/bin/zip -q -r -y -X "$folder/original.zip" "./$bundle") || return 1
    chmod 600 -- "$folder/original.zip" || return 1
    /usr/bin/env -i PATH=/usr/bin:/bin /usr/bin/unzip -tqq "$folder/original.zip" >/dev/null || return 1
    if [ "$1" = au ]; then
        printf 'Original: %s\nNew location: Uninstalled; restore from original.zip if needed\nBundle identifier: %s\nArchive: original.zip\n' "$(system_path "$3")" "$4" >"$folder/RESTORE.txt" || return 1
    else
        printf 'Original: %s\nNew location: Uninstalled; restore from original.zip if needed\nArchive: original.zip\n' "$(system_path "$3")" >"$folder/RESTORE.txt" || return 1
    fi
    chmod 600 -- "$folder/RESTORE.txt" || return 1
    printf '%s\n' "$folder"
}

removed=0
for target in $targets; do
    kind=${target%%|*}
    rest=${target#*|}
    product=${rest%%|*}
    rest=${rest#*|}
    path=${rest%%|*}
    identifier=${rest#*|}
    folder=$(archive "$kind" "$product" "$path" "$identifier") ||
        fail 1 "Não foi possível guardar uma cópia de $path; ele foi mantido. Itens removidos: $removed."
    # The path was checked above; under root-only folders it cannot have
    # turned into a link since, but a link is never followed here anyway.
    if [ -L "$path" ] || [ ! -d "$path" ]; then
        fail 1 "Item inesperado em $path; ele foi mantido. Itens removidos: $removed."
    fi
    rm -rf -- "$path" ||
        fail 1 "Não foi possível remover $path por completo. A cópia está em $folder. Itens removidos: $removed."
    removed=$((removed + 1))
    printf 'Removido: %s\n' "$(system_path "$path")"
done
echo 'Desinstalação concluída. Reabra sua DAW para atualizar a lista.'
