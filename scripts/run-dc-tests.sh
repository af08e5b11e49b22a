#!/usr/bin/env bash
# Runs the plugin in a real Double Commander (Debian's doublecmd-gtk) on a
# private X display and checks, through Double Commander's own user
# interface, that it shows what `picmeta --tsv` prints:
#   1. a configuration of Double Commander's defaults set up by `picmeta
#      --setup-doublecmd` alone (the plugin with the detect string it
#      reports, the column set picmeta, the tooltip): every .tif, .tiff and
#      .dng file shows every field as picmeta prints it, every other file
#      nothing; setup is refused while Double Commander runs with the
#      folder, changes nothing when run again after Double Commander wrote
#      the file back, and --remove-doublecmd takes its entries out;
#   2. the detect string widened, as the README says, with every other
#      extension in the folder: every file shows every field;
#   3. Find files > Plugins, picmeta Width > 1000 and Orientation = Square,
#      finds exactly the files whose Width is above 1000 or that are square;
#   4. the tooltip that --setup-doublecmd adds (a file type for the detect
#      string's extensions with a hint of picmeta's fields):
#      resting the mouse on a .tif file shows picmeta's values, which a
#      tooltip over a file of the same name, size and time that is no image
#      lacks, and the hint's lines, which one over a bitmap lacks;
#   5. Files > Multi-Rename Tool over copies of the samples, the mask
#      [N]_[=Plugin(picmeta).Width{}]x[=Plugin(picmeta).Height{}]: every file
#      is renamed with the Width and Height that picmeta prints, a file that
#      the detect string leaves out with empty fields (name_x.cr2), and the
#      tool's plugin menu inserts a field in that form;
#   6. Double Commander in Russian, picmeta.lng beside the plugin: a column
#      added through the field menu (Plugins > picmeta > its first field)
#      gets the Russian name from picmeta.lng as its caption, the values
#      read back are still what picmeta prints, and a search for the
#      translated first Orientation choice finds what the English one finds;
#   7. the screenshot command (scripts/dc-screenshot.sh) makes its pictures.
# The folder holds the bundled samples and, when present, the corpus files
# (../shared/corpus beside the checkout). Values are read as a user copies
# them: the list paged through (Double Commander asks for the values of the
# rows it shows), Mark > Select All, Mark > Copy all shown columns.
#   bash scripts/run-dc-tests.sh [--plugin PATH | --installed ROOT]
# --plugin: register this plugin instead of build/linux/picmeta.wdx; the
# expected values still come from build/linux/picmeta and its own plugin.
# --installed: the picmeta of the Debian package installed under ROOT (/
# for the package installed on this machine, or a folder it was unpacked
# into) sets Double Commander up with the plugin it finds itself, which
# is then the plugin under test.
# Installs what it needs when missing (scripts/setup-deps.sh --dc). The whole
# run is limited to PICMETA_DC_TIMEOUT seconds (default 600); PICMETA_DC_KEEP=1
# keeps the temporary folder (logs, configuration, clipboard copies).
set -euo pipefail
self=$(realpath "${BASH_SOURCE[0]}")
cd "$(dirname "$self")/.."
root=$PWD

usage() { echo "usage: bash scripts/run-dc-tests.sh [--plugin PATH | --installed ROOT]" >&2; exit 2; }
plugin=
installed=
while [ $# -gt 0 ]; do
  case "$1" in
    --plugin) [ $# -ge 2 ] || usage; plugin=$(realpath "$2"); shift 2 ;;
    --installed) [ $# -ge 2 ] || usage; installed=$(realpath "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ -z "$plugin" ] || [ -z "$installed" ] || usage

# One time limit for everything, Double Commander and Xvfb included:
# timeout signals its whole process group.
if [ -z "${PICMETA_DC_LIMITED:-}" ]; then
  limit=${PICMETA_DC_TIMEOUT:-600}
  status=0
  PICMETA_DC_LIMITED=1 timeout --kill-after=20 "$limit" \
    bash "$self" ${plugin:+--plugin "$plugin"} ${installed:+--installed "$installed"} || status=$?
  [ $status -ne 124 ] || echo "run-dc-tests: FAILED: not done after $limit s" >&2
  exit $status
fi

bash scripts/setup-deps.sh --dc
[ -f build/linux/CMakeCache.txt ] || cmake --preset linux
cmake --build --preset linux --target picmeta picmeta_cli
picmeta=$root/build/linux/picmeta
# The command that sets Double Commander up, and the plugin it registers.
setup=$picmeta
setup_plugin=${plugin:-$root/build/linux/picmeta.wdx}
if [ -n "$installed" ]; then
  setup=${installed%/}/usr/bin/picmeta
  setup_plugin=
  plugin=${installed%/}/usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx
  [ -x "$setup" ] && [ -f "$plugin" ] || { echo "run-dc-tests: no installed picmeta under $installed" >&2; exit 1; }
fi
plugin=${plugin:-$root/build/linux/picmeta.wdx}

DC_LOG_PREFIX=run-dc-tests
# shellcheck source=../tests/dc/session.sh
source tests/dc/session.sh
started=$SECONDS
failures=0
fail() { echo "run-dc-tests: FAILED: $*" >&2; failures=$((failures + 1)); }

# The folder Double Commander shows: the samples and the corpus files.
files=$DC_WORK/files
mkdir -p "$files"
cp samples/* "$files/"
corpus=$root/../shared/corpus
if [ -f "$corpus/manifest.tsv" ]; then
  while IFS=$'\t' read -r name _; do
    if [ -e "$files/$name" ]; then
      echo "run-dc-tests: corpus file $name has a sample's name" >&2
      exit 1
    fi
    cp "$corpus/$name" "$files/"
  done < <(tail -n +2 "$corpus/manifest.tsv")
else
  dc_log "no corpus at $corpus: the bundled samples only"
fi
count=$(find "$files" -type f | wc -l)
dc_log "$count files"

# What the plugin under test tells a host, and what the reference prints.
dc_plugin_info "$picmeta" "$plugin"
"$picmeta" --tsv "$files" >"$DC_WORK/expected.tsv"
dc_log "detect string: $DC_DETECT"

name=$(basename "$plugin")
name=${name%.*}
columns=("Name|[DC().GETFILENAME{}]|260|0")
fieldnames=()
floating=
for line in "${DC_FIELDS[@]}"; do
  field=${line%$'\t'*}
  fieldnames+=("$field")
  columns+=("$field|[Plugin($name).$field{}]|90|0")
  # 3: ft_floating
  [ "${line#*$'\t'}" != 3 ] || floating+=${floating:+,}$field
done
expected_header=$(head -1 "$DC_WORK/expected.tsv")
reported_header=$(printf 'file'; printf '\t%s' "${fieldnames[@]}")
if [ "$expected_header" != "$reported_header" ]; then
  echo "run-dc-tests: the plugin reports the fields" >&2
  echo "  ${reported_header//$'\t'/, }" >&2
  echo "but picmeta's own plugin" >&2
  echo "  ${expected_header//$'\t'/, }" >&2
  exit 1
fi
widened=$(dc_widen "$DC_DETECT" "$files")

# configure LABEL DETECT: a configuration set up by picmeta --setup-doublecmd.
configure() {
  dc_setup "$DC_WORK/$1" "$setup" "$2" 1280 1024 50 "$setup_plugin"
}

# read_back LABEL [ASKED]: pages through the list, copies all shown
# columns and compares them with the reference until they agree, a few
# times at most (values come from a background thread).
read_back() {
  local label=$1 asked=${2:-} attempt
  for attempt in 1 2 3 4 5; do
    dc_page_through "$count"
    dc_copy_shown_columns >"$DC_WORK/$label.shown" || true
    if awk -F'\t' -v floating="$floating" -v asked="$asked" -f tests/dc/compare.awk \
         "$DC_WORK/expected.tsv" "$DC_WORK/$label.shown" >"$DC_WORK/$label.diff"; then
      if [ -n "$asked" ]; then
        dc_log "$label: every cell of $count files as expected, the $asked files as picmeta prints them (copy $attempt)"
      else
        dc_log "$label: every cell of $count files as picmeta prints it (copy $attempt)"
      fi
      return 0
    fi
    sleep 1
  done
  fail "$label: Double Commander does not show what picmeta prints:"
  sed 's/^/  /' "$DC_WORK/$label.diff" >&2
  return 0
}

# check_search LABEL CONFIG FIELD OPERATOR VALUE COLUMN CONDITION TEXT: Find
# files with one rule of picmeta (dc_find_plugin_rule FIELD OPERATOR VALUE)
# must find exactly the files for which picmeta's COLUMN meets the awk
# CONDITION on its value v; TEXT names the rule. The found names are kept in
# $DC_WORK/LABEL.found.
check_search() {
  local label=$1 config=$2 field=$3 operator=$4 value=$5 name=$6 condition=$7 text=$8 column want found index
  column=$(head -1 "$DC_WORK/expected.tsv" | tr '\t' '\n' | grep -nx "$name" | cut -d: -f1)
  want=$(awk -F'\t' -v column="$column" "NR > 1 { v = \$column } NR > 1 && ($condition) { print \$1 }" \
    "$DC_WORK/expected.tsv" | sort)
  # Added last, the plugin is the last entry of the configuration.
  index=$(($(grep -c '<WdxPlugin>' "$DC_WORK/$config/doublecmd.xml") - 1))
  if ! dc_find_plugin_rule "$index" "$field" "$operator" "$value"; then
    fail "$label: Find files could not be driven"
    return 0
  fi
  dc_copy_shown_columns >"$DC_WORK/$label.shown" || true
  found=$(cut -f1 "$DC_WORK/$label.shown" | sed 's/\r$//' | sort)
  echo "$found" >"$DC_WORK/$label.found"
  if [ "$found" = "$want" ]; then
    dc_log "$label: $text finds the $(grep -c . <<<"$want") files picmeta gives that"
  else
    fail "$label: $text found other files than picmeta's:"
    show_differences "$want" "$found" "not found" "found"
  fi
}

# show_differences WANT GOT WANT_LABEL GOT_LABEL: the lines of one list of
# names that the other lacks, on stderr, each under its label.
show_differences() {
  diff <(echo "$1") <(echo "$2") | sed -n "s/^< /  $3: /p; s/^> /  $4: /p" >&2
}

# check_setup_while_running LABEL: with Double Commander running on the
# folder LABEL, setup and removal are refused and change nothing.
check_setup_while_running() {
  local config=$DC_WORK/$1 action status
  cp "$config/doublecmd.xml" "$DC_WORK/$1.running.xml"
  for action in --setup-doublecmd --remove-doublecmd; do
    status=0
    "$setup" "$action" --config-dir "$config" ${setup_plugin:+--plugin "$setup_plugin"} >"$DC_WORK/$1.running.log" 2>&1 || status=$?
    if [ $status -ne 1 ] || ! grep -q 'is running with the configuration' "$DC_WORK/$1.running.log"; then
      fail "$1: $action while Double Commander runs: exit status $status, not refused:"
      sed 's/^/  /' "$DC_WORK/$1.running.log" >&2
    elif ! cmp -s "$config/doublecmd.xml" "$DC_WORK/$1.running.xml"; then
      fail "$1: $action while Double Commander runs changed doublecmd.xml"
    else
      dc_log "$1: $action refused while Double Commander runs, doublecmd.xml unchanged"
    fi
  done
}

# check_setup_again LABEL: after Double Commander wrote the folder LABEL's
# configuration back, setup finds it set up; --remove-doublecmd takes out
# the plugin, the column set and the tooltip it added, and nothing else.
check_setup_again() {
  local config=$DC_WORK/$1 before after
  if ! "$setup" --setup-doublecmd --config-dir "$config" ${setup_plugin:+--plugin "$setup_plugin"} >"$DC_WORK/$1.again.log" 2>&1 ||
     ! grep -q 'nothing changed' "$DC_WORK/$1.again.log"; then
    fail "$1: setup run again after Double Commander changed the configuration:"
    sed 's/^/  /' "$DC_WORK/$1.again.log" >&2
    return 0
  fi
  before=$(grep -c '<Name>' "$config/doublecmd.xml")
  "$setup" --remove-doublecmd --config-dir "$config" >"$DC_WORK/$1.remove.log" 2>&1 ||
    { fail "$1: --remove-doublecmd failed:"; sed 's/^/  /' "$DC_WORK/$1.remove.log" >&2; return 0; }
  after=$(grep -c '<Name>' "$config/doublecmd.xml")
  # The plugin's, the set's and the tooltip's names, and the set's 16 font names.
  if grep -q '<Name>picmeta</Name>' "$config/doublecmd.xml" || [ $((before - after)) -ne $((3 + ${#fieldnames[@]} + 1)) ]; then
    fail "$1: --remove-doublecmd took out $((before - after)) named elements, not picmeta's $((3 + ${#fieldnames[@]} + 1))"
  else
    dc_log "$1: setup again changed nothing; --remove-doublecmd took out the plugin, the column set and the tooltip"
  fi
}

# The extensions that a detect string selects, as compare.awk takes them:
# EXT="TIFF" | EXT="TIF" gives TIFF,TIF.
detect_extensions() {
  grep -o 'EXT="[^"]*"' <<<"$1" | sed 's/^EXT="//; s/"$//' | paste -sd, -
}

dc_start_x 1280 1024
dc_default_config

dc_log "--- the plugin as added, detect string $DC_DETECT"
configure as-added "$DC_DETECT"
dc_start "$DC_WORK/as-added" "$files"
asked=$(detect_extensions "$DC_DETECT" || true)
[ -n "$asked" ] || fail "the detect string $DC_DETECT names no extension (EXT=\"...\")"
read_back as-added "$asked"
# The third operator of a number is ">", the first of a choice "=";
# Square is the first of Orientation's choices.
check_search square as-added 7 0 '#0' Orientation 'v == "Square"' "Orientation = Square"
check_setup_while_running as-added
dc_stop
check_setup_again as-added

dc_log "--- detect string widened to $widened"
configure widened "$widened"
dc_start "$DC_WORK/widened" "$files"
read_back widened
check_search width widened 0 2 1000 Width 'v != "" && v + 0 > 1000' "Width > 1000"
dc_stop

# The tooltip over three files: a.tif, a sample; a file of the same name,
# size and time that is no image (a.tif's bytes with its byte-order mark
# broken) in the right panel; and a bitmap, which the mask leaves out. The
# first two show the same lines, the hint's among them, and differ only in
# picmeta's values: the .tif's tooltip must be darker by the values' text,
# and the bitmap's lower by the hint's lines.
check_tooltip() {
  local left=$DC_WORK/tooltip-files right=$DC_WORK/tooltip-other tif other bmp tif_ink other_ink
  mkdir -p "$left" "$right"
  cp samples/rgb-little-endian.tif "$left/a.tif"
  cp samples/not-a-tiff.bmp "$left/b.bmp"
  cp "$left/a.tif" "$right/a.tif"
  printf 'XX' | dd of="$right/a.tif" conv=notrunc status=none
  touch -r "$left/a.tif" "$right/a.tif"
  if [ -n "$("$picmeta" --tsv --fields Width "$right/a.tif" | tail -n +2 | cut -f2)" ]; then
    fail "tooltip: picmeta reads a Width from the broken copy of a.tif"
    return 0
  fi
  configure tooltip "$DC_DETECT" || { fail "tooltip: could not be configured"; return 0; }
  dc_start "$DC_WORK/tooltip" "$left" "$right"
  # The names of the panels' second and third rows (the first is ..), the
  # right panel's from x 752.
  tif=$(dc_tooltip 112 224 "$DC_WORK/tooltip-tif.png") || true
  bmp=$(dc_tooltip 112 258 "$DC_WORK/tooltip-bmp.png") || true
  other=$(dc_tooltip 752 224 "$DC_WORK/tooltip-other.png") || true
  dc_stop
  if [ -z "$tif" ] || [ -z "$bmp" ] || [ -z "$other" ]; then
    fail "tooltip: not every file showed one (a.tif ${tif:-none}, the copy that is no image ${other:-none}," \
      "b.bmp ${bmp:-none})"
    return 0
  fi
  tif_ink=$(dark_pixels "$DC_WORK/tooltip-tif.png")
  other_ink=$(dark_pixels "$DC_WORK/tooltip-other.png")
  if [ "${tif#*x}" -ne "${other#*x}" ] || [ "${bmp#*x}" -ge "${other#*x}" ]; then
    fail "tooltip: a.tif's is $tif, the copy's that is no image $other, b.bmp's $bmp:" \
      "the mask does not give the .tif files the hint"
  elif [ "$tif_ink" -le "$other_ink" ]; then
    fail "tooltip: a.tif's has $tif_ink dark pixels, the copy's that is no image $other_ink:" \
      "no value of picmeta's in the hint"
  else
    dc_log "tooltip: a.tif's $tif with $tif_ink dark pixels, the copy's that is no image $other_ink," \
      "b.bmp's (no hint) $bmp"
  fi
}
# dark_pixels PICTURE: how many pixels of PICTURE are darker than mid-grey.
dark_pixels() {
  convert "$1" -colorspace Gray -threshold 50% -format '%[fx:int(w*h*(1-mean)+0.5)]' info:
}

# Files > Multi-Rename Tool over copies of the samples, with the reported
# detect string: the mask of the user guide gives each file picmeta's Width
# and Height, a file that the detect string leaves out empty ones
# (name_x.cr2), and the tool's plugin menu inserts a field as the guide
# writes it.
check_rename() {
  local folder=$DC_WORK/rename-files mask index asked want got
  mkdir -p "$folder"
  cp samples/* "$folder/"
  mask="[N]_[=Plugin($name).Width{}]x[=Plugin($name).Height{}]"
  asked=$(detect_extensions "$DC_DETECT" || true)
  want=$("$picmeta" --tsv --fields Width,Height "$folder" | awk -F'\t' -v asked="$asked" '
    BEGIN { n = split(toupper(asked), exts, ","); for (i = 1; i <= n; i++) is_asked[exts[i]] = 1 }
    NR > 1 {
      stem = $1; sub(/\.[^.]*$/, "", stem)
      ext = substr($1, length(stem) + 2)
      if (toupper(ext) in is_asked) print stem "_" $2 "x" $3 "." ext
      else print stem "_x." ext
    }' | sort)
  configure rename "$DC_DETECT" || { fail "rename: could not be configured"; return 0; }
  dc_start "$DC_WORK/rename" "$folder"
  index=$(($(grep -c '<WdxPlugin>' "$DC_WORK/rename/doublecmd.xml") - 1))
  dc_multi_rename "$index" "$mask" "$folder" || fail "rename: the Multi-Rename Tool could not be driven"
  dc_stop
  [ "$DC_INSERTED" = "[=Plugin($name).Width{}]" ] ||
    fail "rename: the plugin menu inserted \"$DC_INSERTED\", not [=Plugin($name).Width{}]"
  got=$(find "$folder" -type f -printf '%f\n' | sort)
  if [ "$got" = "$want" ]; then
    dc_log "rename: $mask renamed the $(grep -c . <<<"$got") files as picmeta reports them"
  else
    fail "rename: $mask gave other names than picmeta's values:"
    show_differences "$want" "$got" expected renamed
  fi
}

# Double Commander in Russian: a column added through its field menu takes
# the Russian name from picmeta.lng beside the plugin as its caption.
check_language() {
  local lng want square title index
  # The names as the project ships them; Double Commander reads the file
  # beside the plugin under test.
  lng=$root/plugin/picmeta.lng
  want=$(awk '{ sub(/\r$/, "") } /^\[/ { section = $0 } section == "[RUS]" && /^Width=/ { sub(/^Width=/, ""); print }' \
    "$lng" 2>/dev/null)
  [ -n "$want" ] || { fail "language: no [RUS] Width in $lng"; return 0; }
  square=$(awk '{ sub(/\r$/, "") } /^\[/ { section = $0 }
    section == "[RUS]" && /^Square\|/ { sub(/^[^=]*=/, ""); sub(/\|.*/, ""); print }' "$lng" 2>/dev/null)
  [ -n "$square" ] || { fail "language: no [RUS] Orientation choices in $lng"; return 0; }
  configure russian "$widened" && dc_language "$DC_WORK/russian/doublecmd.xml" doublecmd.ru.po ||
    { fail "language: could not be configured"; return 0; }
  dc_start "$DC_WORK/russian" "$files"
  DC_LANGUAGE=ru read_back russian
  # Double Commander offers the translated choices and maps them back.
  DC_LANGUAGE=ru check_search square-ru russian 7 0 '#0' Orientation 'v == "Square"' \
    "in Russian, Orientation = the first choice ($square)"
  cmp -s "$DC_WORK/square.found" "$DC_WORK/square-ru.found" ||
    fail "language: the Russian search for $square finds other files than the English one for Square"
  dc_stop
  # A set of the name alone, so that the new column is the list's second row.
  dc_configure "$DC_WORK/russian-column" "$plugin" "$widened" 1280 1024 50 "${columns[0]}" &&
    dc_language "$DC_WORK/russian-column/doublecmd.xml" doublecmd.ru.po ||
    { fail "language: could not be configured"; return 0; }
  dc_start "$DC_WORK/russian-column" "$files"
  x windowmove "$DC_WIN" 0 0
  index=$(($(grep -c '<WdxPlugin>' "$DC_WORK/russian-column/doublecmd.xml") - 1))
  dc_add_plugin_column "$index" || fail "language: the column could not be added through the field menu"
  dc_stop
  title=$(grep -o '<Title>[^<]*</Title>' "$DC_WORK/russian-column/doublecmd.xml" | tail -1 | sed 's/<[^>]*>//g')
  if [ "$title" = "$want" ]; then
    dc_log "language: in Russian the field menu's first picmeta field is \"$title\", as picmeta.lng says"
  else
    fail "language: in Russian the new column's caption is \"$title\", not picmeta.lng's \"$want\""
  fi
}

check_tooltip
check_rename
check_language

dc_end_process "$DC_XVFB_PID" 5
DC_XVFB_PID=

# The screenshot command, into the temporary folder: it must make both PNGs.
dc_log "--- scripts/dc-screenshot.sh"
if bash scripts/dc-screenshot.sh "$DC_WORK/screenshot.png" "$DC_WORK/tooltip.png" >"$DC_WORK/screenshot.log" 2>&1 &&
   [ "$(identify -format '%m' "$DC_WORK/screenshot.png" 2>/dev/null)" = PNG ] &&
   [ "$(identify -format '%m' "$DC_WORK/tooltip.png" 2>/dev/null)" = PNG ]; then
  dc_log "screenshot: $(identify -format '%w x %h' "$DC_WORK/screenshot.png") and $(identify -format '%w x %h' \
    "$DC_WORK/tooltip.png") PNG"
else
  fail "screenshot: scripts/dc-screenshot.sh made no picture:"
  tail -20 "$DC_WORK/screenshot.log" >&2
fi

if [ $failures -gt 0 ]; then
  echo "run-dc-tests: $failures check(s) failed ($((SECONDS - started)) s)" >&2
  exit 1
fi
dc_log "passed in $((SECONDS - started)) s"
