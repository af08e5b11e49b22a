#!/usr/bin/env bash
# Writes a picture of Double Commander showing picmeta's columns over the
# bundled samples (default docs/doublecmd-columns.png), taken on a private
# X display by ImageMagick's import. The plugin is registered as in
# tools/run-dc-tests.sh, with its detect string widened to the samples'
# extensions, and a column set of the name and twelve of the fields.
#   bash tools/dc-screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/.."
root=$PWD
output=$(realpath -m "${1:-docs/doublecmd-columns.png}")

bash tools/setup-deps.sh --dc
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
dc_start "$DC_WORK/config" "$files"
dc_page_through 20
# The cursor on the first file, the values fetched and drawn.
dc_keys Home Down
sleep 2
mkdir -p "$(dirname "$output")"
timeout 30 import -window "$DC_WIN" "$output"
dc_stop
dc_log "wrote $output ($(identify -format '%w x %h' "$output"))"
