#!/usr/bin/env bash
# Layer check: fails when a source file includes across the layering.
#
#   core   catalogue/, mp4/ (outside convert/), playcore/ (outside media/ and ui/), views/ and
#          maintenance/ (outside ui/): the standard library and other core folders only.
#   media  mp4/convert/, playcore/media/: as core, plus FFmpeg.
#   platform/: the standard library and the system only.
#   text/  the UI text table and the text escaper: leaf libraries, the standard library and
#          text/ itself only.
# None of them may include app/, a ui/ folder or Qt; core and platform may not include FFmpeg.
#
# Usage: scripts/check-layers.sh [SOURCE_ROOT]   (default: the folder above this script)
set -uo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root" || exit 2

status=0
report() {  # file, line, why
    echo "layer check: $1: $2 ($3)" >&2
    status=1
}

layer_of() {
    case "$1" in
        */ui/*) echo ui ;;
        mp4/convert/*|playcore/media/*) echo media ;;
        mp4/fuzz/*) echo core ;;
        catalogue/*|mp4/*|playcore/*|views/*|maintenance/*) echo core ;;
        platform/*) echo platform ;;
        text/*) echo leaf ;;
        *) echo other ;;
    esac
}

while IFS= read -r file; do
    layer=$(layer_of "$file")
    case "$layer" in ui|other) continue ;; esac
    while IFS= read -r hit; do
        line=${hit%%:*}
        text=${hit#*:}
        header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$text")
        case "$header" in
            app/*) report "$file:$line" "$header" "app/ is above the $layer layer" ;;
            ui/*|*/ui/*) report "$file:$line" "$header" "a ui/ folder is above the $layer layer" ;;
            Q[A-Za-z]*|Qt*/*) report "$file:$line" "$header" "Qt belongs to the ui/ folders" ;;
            libav*/*|libsw*/*|libpostproc/*)
                [ "$layer" = media ] || report "$file:$line" "$header" "FFmpeg belongs to the media code" ;;
        esac
        # A leaf library sees only itself: any other folder of ours is above it.
        if [ "$layer" = leaf ] && [[ "$text" == *'"'* ]] && [[ "$header" == */* ]] && [[ "$header" != text/* ]]; then
            report "$file:$line" "$header" "text/ is a leaf and includes nothing of ours"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file")
done < <(find catalogue mp4 playcore views maintenance platform text -type f \
             \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) 2>/dev/null | sort)

if [ "$status" -eq 0 ]; then echo "layer check: every include goes downwards"; fi
exit "$status"
