#!/usr/bin/env bash
# Writes two pictures of Double Commander over the bundled samples, taken on
# a private X display by ImageMagick's import: picmeta's columns (default
# docs/doublecmd-columns.png) and a tooltip of picmeta's fields (default
# docs/doublecmd-tooltip.png). The plugin is registered as in
# scripts/run-dc-tests.sh, with its detect string widened to the samples'
# extensions, a column set of the name and twelve of the fields with the
# widths and alignments of the user guide, and the user guide's tooltip.
#   bash scripts/dc-screenshot.sh [COLUMNS.png [TOOLTIP.png]]
set -euo pipefail
cd "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/.."
root=$PWD
output=$(realpath -m "${1:-docs/doublecmd-columns.png}")
tooltip=$(realpath -m "${2:-docs/doublecmd-tooltip.png}")

bash scripts/setup-deps.sh --dc
[ -f build/linux/CMakeCache.txt ] || cmake --preset linux
cmake --build --preset linux --target picmeta picmeta_cli
plugin=$root/build/linux/picmeta.wdx

DC_LOG_PREFIX=dc-screenshot
# shellcheck source=../tests/dc/session.sh
source tests/dc/session.sh

dc_plugin_info "$root/build/linux/picmeta" "$plugin"
files=$DC_WORK/samples
mkdir -p "$files"
cp samples/* "$files/"

# "Title|Field contents|Width|Align": the whole name, then the fields
# that read well as columns (MP Str and AR Str rather than the full
# precision MegaPixels and Aspect Ratio; Pixels left out).
columns=("Name|[DC().GETFILENAME{}]|270|0")
for column in "Format|80|0" "Width|58|1" "Height|58|1" "Bit Depth|72|1" "Frames|58|1" \
              "DpiX|46|1" "DpiY|46|1" "Orientation|88|0" "Color|190|0" "MP Str|60|1" \
              "AR Str|58|1" "Compression|230|0"; do
  IFS='|' read -r field width align <<<"$column"
  columns+=("$field|[Plugin(picmeta).$field{}]|$width|$align")
done

dc_start_x 1500 700
dc_default_config
dc_configure "$DC_WORK/config" "$plugin" "$(dc_widen "$DC_DETECT" "$files")" \
  1500 620 89 "${columns[@]}"
dc_add_tooltip "$DC_WORK/config/doublecmd.xml" picmeta '*.tif;*.tiff;*.dng' \
  'Dimensions: [Plugin(picmeta).Width{}] x [Plugin(picmeta).Height{}]\nColor: [Plugin(picmeta).Color{}]\nCompression: [Plugin(picmeta).Compression{}]'
dc_start "$DC_WORK/config" "$files"
dc_page_through 20
# The cursor on the first file, the values fetched and drawn.
dc_keys Home Down
sleep 2
mkdir -p "$(dirname "$output")" "$(dirname "$tooltip")"
timeout 30 import -window "$DC_WIN" "$output"
# The mouse resting on the third file's name (fax-zero-height.tif), a
# place since no key shows a tooltip; once the tooltip is drawn, the part
# of the screen around it (the tooltip is a window of its own).
dc_tooltip 112 284 "$DC_WORK/tooltip-alone.png" >/dev/null
timeout 30 import -window root -crop 640x300+0+150 +repage "$tooltip"
dc_stop
dc_log "wrote $output ($(identify -format '%w x %h' "$output")) and $tooltip ($(identify -format '%w x %h' "$tooltip"))"
