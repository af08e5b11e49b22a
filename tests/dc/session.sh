# Drives a real Double Commander on a private X display; sourced by
# scripts/run-dc-tests.sh and scripts/dc-screenshot.sh.
#
# Everything lives in one temporary folder ($DC_WORK): the X server's and
# Double Commander's logs, a private HOME and the configuration folders.
# Both programs are ended by their process ids when the caller exits,
# whatever the reason, and every wait here is bounded.

DC_WORK=$(mktemp -d "${TMPDIR:-/tmp}/picmeta-dc.XXXXXX")
DC_HOME=$DC_WORK/home
mkdir -p "$DC_HOME"
DC_XVFB_PID=
DC_PID=
DC_WIN=

dc_log() { echo "${DC_LOG_PREFIX:-dc}: [${SECONDS} s] $*"; }

# Ends a process by its id: TERM, then KILL if it is still there after
# $2 seconds.
dc_end_process() {
  local pid=$1 grace=${2:-5} tenths=0
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null && [ $tenths -lt $((grace * 10)) ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

dc_cleanup() {
  dc_end_process "$DC_PID" 10
  DC_PID=
  dc_end_process "$DC_XVFB_PID" 5
  DC_XVFB_PID=
  if [ -n "${PICMETA_DC_KEEP:-}" ]; then
    dc_log "kept $DC_WORK"
  else
    rm -rf "$DC_WORK"
  fi
}
trap dc_cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.2 s until it
# succeeds; fails, naming WHAT, when SECONDS have passed.
wait_until() {
  local seconds=$1 what=$2 tenths=0
  shift 2
  until "$@"; do
    if [ $tenths -ge $((seconds * 10)) ]; then
      dc_log "gave up after ${seconds} s waiting for $what" >&2
      return 1
    fi
    sleep 0.2
    tenths=$((tenths + 2))
  done
}

# The X tools, each with a time limit of its own.
x() { timeout 10 xdotool "$@"; }
dc_keys() { timeout 20 xdotool key --delay 120 "$@"; }
dc_clipboard() { timeout 10 xclip -selection clipboard -o 2>/dev/null; }
# dc_downs N: the key Down N times, as words for dc_keys (unquoted).
dc_downs() {
  local i
  for ((i = 0; i < $1; i++)); do printf 'Down '; done
}

# dc_start_x WIDTH HEIGHT: an Xvfb on a display it picks itself (free, by
# -displayfd), exported as DISPLAY.
dc_start_x() {
  local displayfile=$DC_WORK/display
  : >"$displayfile"
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -nolisten tcp 3>"$displayfile" \
    </dev/null >"$DC_WORK/xvfb.log" 2>&1 &
  DC_XVFB_PID=$!
  if ! wait_until 20 "Xvfb to start" dc_x_ready "$displayfile"; then
    cat "$DC_WORK/xvfb.log" >&2
    return 1
  fi
  DISPLAY=:$(tr -dc 0-9 <"$displayfile")
  export DISPLAY
  dc_log "Xvfb (pid $DC_XVFB_PID) on display $DISPLAY"
}
dc_x_ready() {
  kill -0 "$DC_XVFB_PID" 2>/dev/null || { dc_log "Xvfb ended" >&2; return 2; }
  grep -q '[0-9]' "$1"
}

# dc_start CONFIGDIR FOLDER [RIGHT]: Double Commander with a private
# configuration folder and HOME, FOLDER in its left panel (and RIGHT in its
# right one); sets DC_PID and DC_WIN.
dc_start() {
  local config=$1 folder=$2
  env HOME="$DC_HOME" XDG_CONFIG_HOME="$DC_HOME/.config" \
    XDG_CACHE_HOME="$DC_HOME/.cache" XDG_DATA_HOME="$DC_HOME/.local/share" \
    LANG=C.UTF-8 LC_ALL=C.UTF-8 NO_AT_BRIDGE=1 \
    DBUS_SESSION_BUS_ADDRESS=disabled: \
    doublecmd --no-splash --config-dir="$config" "$folder" ${3:+"$3"} \
    </dev/null >>"$DC_WORK/doublecmd.log" 2>&1 &
  DC_PID=$!
  if ! wait_until 60 "Double Commander's window" dc_find_window; then
    tail -20 "$DC_WORK/doublecmd.log" >&2
    return 1
  fi
  dc_log "Double Commander (pid $DC_PID), window $DC_WIN"
}
dc_find_window() {
  kill -0 "$DC_PID" 2>/dev/null || { dc_log "Double Commander ended" >&2; return 2; }
  DC_WIN=$(x search --onlyvisible --name '^Double Commander' 2>/dev/null | head -1)
  [ -n "$DC_WIN" ]
}

# Ends Double Commander (it saves its configuration on TERM).
dc_stop() {
  dc_end_process "$DC_PID" 10
  DC_PID=
  DC_WIN=
}

# The configuration a new user has: what Double Commander writes on its
# first start, into $DC_WORK/default.xml.
dc_default_config() {
  local config=$DC_WORK/first-run
  mkdir -p "$config"
  dc_start "$config" "$DC_HOME"
  # It has read and applied everything once its window shows; give the
  # first start a moment before ending it.
  sleep 1
  dc_stop
  if ! grep -q '</WdxPlugins>' "$config/doublecmd.xml" 2>/dev/null ||
     ! grep -q '</ColumnsSets>' "$config/doublecmd.xml"; then
    dc_log "Double Commander wrote no usable doublecmd.xml on its first start" >&2
    return 1
  fi
  cp "$config/doublecmd.xml" "$DC_WORK/default.xml"
}

# XML text escapes for element content.
dc_xml_text() {
  local s=$1
  s=${s//&/&amp;}
  s=${s//</&lt;}
  s=${s//>/&gt;}
  printf '%s' "$s"
}

# dc_insert_before FILE PATTERN TEXT: TEXT (several lines) before the first
# line matching the extended regular expression PATTERN; fails when no line
# does.
dc_insert_before() {
  local file=$1
  INSERT_PATTERN=$2 INSERT_TEXT=$3 awk '
    !done && $0 ~ ENVIRON["INSERT_PATTERN"] { print ENVIRON["INSERT_TEXT"]; done = 1 }
    { print }
    END { if (!done) exit 1 }' "$file" >"$file.new" || {
    dc_log "no line matching $2 in $file" >&2
    return 1
  }
  mv "$file.new" "$file"
}

# dc_add_tooltip FILE NAME MASK HINT: a file type of Options > Tooltips
# (Add, its name, "Category mask", "Category hint"; a line break in the
# hint is kept as \n).
dc_add_tooltip() {
  local file=$1
  grep -q '<CustomFields/>' "$file" || { dc_log "no empty CustomFields in $file" >&2; return 1; }
  TIP_TEXT="    <CustomFields>
      <CustomField>
        <Name>$(dc_xml_text "$2")</Name>
        <Mask>$(dc_xml_text "$3")</Mask>
        <Hint>$(dc_xml_text "$4")</Hint>
      </CustomField>
    </CustomFields>" awk '/<CustomFields\/>/ { print ENVIRON["TIP_TEXT"]; next } { print }' "$file" >"$file.new" &&
    mv "$file.new" "$file"
}

# dc_language FILE PO: Double Commander's interface in the language of its
# translation PO (doublecmd.ru.po), as Options > Language sets it.
dc_language() {
  grep -q '<POFileName>' "$1" || { dc_log "no POFileName in $1" >&2; return 1; }
  sed -i "s|<POFileName>[^<]*</POFileName>|<POFileName>$2</POFileName>|" "$1"
}

# dc_text PLACE ENGLISH: a text of Double Commander's interface as it shows
# it: ENGLISH, or with DC_LANGUAGE set (ru for a session that dc_language
# set to doublecmd.ru.po) the translation that the file gives the message
# at PLACE (its "#: PLACE" line), read from the language folder beside the
# program.
dc_text() {
  local po
  if [ -z "${DC_LANGUAGE:-}" ]; then
    printf '%s' "$2"
    return 0
  fi
  po=$(dirname "$(realpath "$(command -v doublecmd)")")/language/doublecmd.$DC_LANGUAGE.po
  PO_PLACE="#: $1" awk '
    $0 == ENVIRON["PO_PLACE"] { inside = 1; next }
    inside && /^msgstr "/ { sub(/^msgstr "/, ""); sub(/"$/, ""); if ($0 != "") { print; found = 1 }; exit }
    inside && /^$/ { exit }
    END { exit !found }' "$po" 2>/dev/null || {
    dc_log "no translation of \"$2\" ($1) in $po" >&2
    return 1
  }
}

# dc_add_wdx FILE NAME PATH DETECT: the plugin entry that Options > Plugins >
# Plugins WDX > Add writes (Add takes the name from the file and the detect
# string from the plugin).
dc_add_wdx() {
  dc_insert_before "$1" '^ *</WdxPlugins>' "      <WdxPlugin>
        <Name>$(dc_xml_text "$2")</Name>
        <Path>$(dc_xml_text "$3")</Path>
        <DetectString>$(dc_xml_text "$4")</DetectString>
      </WdxPlugin>"
}

# dc_add_columns FILE SETNAME COLUMN...: a column set as Options > Files
# views > Columns > Custom columns writes it (New, then a column per
# "Title|Field contents|Width|Align", Align 0 left, 1 right), and the set
# chosen for both panels' tabs, as a right click on the file list header
# does.
dc_add_columns() {
  local file=$1 name=$2 column title func width align columns=
  shift 2
  for column in "$@"; do
    IFS='|' read -r title func width align <<<"$column"
    columns+="        <Column>
          <Title>$(dc_xml_text "$title")</Title>
          <FuncString>$(dc_xml_text "$func")</FuncString>
          <Width>$width</Width>
          <Align>$align</Align>
          <Font>
            <Name>default</Name>
            <Size>10</Size>
            <Style>1</Style>
            <Quality>0</Quality>
          </Font>
          <TextColor>-2147483640</TextColor>
          <Background>-2147483643</Background>
          <Background2>-2147483643</Background2>
          <MarkColor>255</MarkColor>
          <CursorColor>-2147483635</CursorColor>
          <CursorText>-2147483634</CursorText>
          <InactiveCursorColor>-2147483645</InactiveCursorColor>
          <InactiveMarkColor>255</InactiveMarkColor>
          <UseInvertedSelection>False</UseInvertedSelection>
          <UseInactiveSelColor>False</UseInactiveSelColor>
          <Overcolor>True</Overcolor>
        </Column>
"
  done
  dc_insert_before "$file" '^ *</ColumnsSets>' "    <ColumnsSet UseFrameCursor=\"False\">
      <Name>$(dc_xml_text "$name")</Name>
      <CustomView>False</CustomView>
      <FileSystem>&lt;General&gt;</FileSystem>
      <PixelsPerInch>100</PixelsPerInch>
      <CursorBorder Enabled=\"False\">
        <Color>-2147483635</Color>
      </CursorBorder>
      <Columns>
${columns%$'\n'}
      </Columns>
    </ColumnsSet>" || return 1
  dc_choose_columns "$file" "$name"
}

# dc_window_geometry FILE WIDTH HEIGHT SPLITTER: the main window's place
# and size as Double Commander saves them (at 0,0, not maximized), the left
# panel SPLITTER percent wide.
dc_window_geometry() {
  WIN_W=$2 WIN_H=$3 WIN_SPLIT=$4 awk '
    /<MainWindow>/ { inside = 1 }
    /<\/MainWindow>/ { inside = 0 }
    inside && /<Left>/ { sub(/>[^<]*</, ">0<") }
    inside && /<Top>/ { sub(/>[^<]*</, ">0<") }
    inside && /<Width>/ { sub(/>[^<]*</, ">" ENVIRON["WIN_W"] "<") }
    inside && /<Height>/ { sub(/>[^<]*</, ">" ENVIRON["WIN_H"] "<") }
    inside && /<Maximized>/ { sub(/>[^<]*</, ">False<") }
    inside && /<Splitter>/ { sub(/>[^<]*</, ">" ENVIRON["WIN_SPLIT"] "<") }
    { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}

# dc_plugin_info PICMETA PLUGIN: what PLUGIN tells a host, read through its
# exports by `picmeta --json`: the detect string (DC_DETECT) and the fields
# as "name<TAB>type" (DC_FIELDS). The document is read by Python's json
# module, records ended by NUL, so that no escape or line layout of the
# writer matters.
dc_plugin_info() {
  local records=$DC_WORK/plugin-info
  "$1" --json --plugin "$2" /dev/null | python3 -c '
import json, sys
document = json.load(sys.stdin.buffer)
out = [document["detectString"]] + ["%s\t%d" % (f["name"], f["type"]) for f in document["fields"]]
sys.stdout.buffer.write(b"".join(s.encode("utf-8", "surrogateescape") + b"\0" for s in out))
' >"$records" || { dc_log "no document of the plugin's fields from picmeta --json about $2" >&2; return 1; }
  mapfile -d '' -t DC_FIELDS <"$records"
  DC_DETECT=${DC_FIELDS[0]}
  DC_FIELDS=("${DC_FIELDS[@]:1}")
  [ ${#DC_FIELDS[@]} -gt 0 ] || { dc_log "$2 reports no fields" >&2; return 1; }
}

# dc_widen DETECT FOLDER: DETECT with a whole comparison `| EXT="X"` added
# for every other extension of the files in FOLDER, as a user widens it.
dc_widen() {
  local widened=$1 ext
  for ext in $(find "$2" -type f -name '*.*' | sed 's/.*\.//' | tr '[:lower:]' '[:upper:]' | sort -u); do
    case "$1" in *"EXT=\"$ext\""*) ;; *) widened+=" | EXT=\"$ext\"" ;; esac
  done
  printf '%s' "$widened"
}

# dc_configure FOLDER PLUGIN DETECT WIDTH HEIGHT SPLITTER COLUMN...: a
# configuration folder made of Double Commander's defaults with PLUGIN
# added under the name Add gives it (its file name) with DETECT, the column
# set "picmeta" of the COLUMNs chosen for both panels, and the main window
# WIDTH x HEIGHT.
dc_configure() {
  local config=$1 plugin=$2 detect=$3 width=$4 height=$5 splitter=$6 name
  shift 6
  name=$(basename "$plugin")
  name=${name%.*}
  mkdir -p "$config"
  cp "$DC_WORK/default.xml" "$config/doublecmd.xml"
  dc_add_wdx "$config/doublecmd.xml" "$name" "$plugin" "$detect" &&
    dc_add_columns "$config/doublecmd.xml" picmeta "$@" &&
    dc_window_geometry "$config/doublecmd.xml" "$width" "$height" "$splitter"
}

# dc_choose_columns FILE SETNAME: the column set SETNAME for both panels'
# tabs, as a right click on the file list's header chooses it.
dc_choose_columns() {
  grep -q '<ColumnsSet>Default</ColumnsSet>' "$1" || {
    dc_log "no tab with the Default column set in $1" >&2
    return 1
  }
  sed -i "s|<ColumnsSet>Default</ColumnsSet>|<ColumnsSet>$(dc_xml_text "$2")</ColumnsSet>|" "$1"
}

# dc_set_detect FILE NAME DETECT: the detect string of the plugin NAME, as
# Options > Plugins > Plugins WDX > Tweak changes it.
dc_set_detect() {
  DETECT_NAME="<Name>$(dc_xml_text "$2")</Name>" DETECT_TEXT="$(dc_xml_text "$3")" awk '
    /<WdxPlugin>/ { inside = 1; ours = 0 }
    inside && index($0, ENVIRON["DETECT_NAME"]) { ours = 1 }
    inside && ours && /<DetectString>/ {
      sub(/<DetectString>.*<\/DetectString>/, "<DetectString>" ENVIRON["DETECT_TEXT"] "</DetectString>"); changed = 1
    }
    /<\/WdxPlugin>/ { inside = 0 }
    { print }
    END { if (!changed) exit 1 }' "$1" >"$1.new" || {
    dc_log "no plugin $2 in $1" >&2
    return 1
  }
  mv "$1.new" "$1"
}

# dc_setup FOLDER PICMETA DETECT WIDTH HEIGHT SPLITTER [PLUGIN]: a
# configuration folder made of Double Commander's defaults and set up by
# `PICMETA --setup-doublecmd` (with --plugin PLUGIN when given, else the
# plugin PICMETA finds itself): the plugin, the column set picmeta and the
# tooltip; then DETECT as the plugin's detect string when it differs from
# the plugin's own, the set chosen for both panels and the main window
# WIDTH x HEIGHT. The setup's output is kept in FOLDER.setup.log.
dc_setup() {
  local config=$1 picmeta=$2 detect=$3 width=$4 height=$5 splitter=$6 plugin=${7:-}
  mkdir -p "$config"
  cp "$DC_WORK/default.xml" "$config/doublecmd.xml"
  "$picmeta" --setup-doublecmd --config-dir "$config" ${plugin:+--plugin "$plugin"} >"$config.setup.log" 2>&1 || {
    dc_log "$picmeta --setup-doublecmd failed:" >&2
    cat "$config.setup.log" >&2
    return 1
  }
  if [ "$detect" != "$DC_DETECT" ]; then
    dc_set_detect "$config/doublecmd.xml" picmeta "$detect" || return 1
  fi
  dc_choose_columns "$config/doublecmd.xml" picmeta &&
    dc_window_geometry "$config/doublecmd.xml" "$width" "$height" "$splitter"
}

# Keyboard input goes to the window that has the focus; there is no window
# manager to give it, so it is given here before each key sequence.
dc_focus() {
  x windowfocus "$DC_WIN" 2>/dev/null || true
  sleep 0.2
}

# dc_page_through ROWS: shows every row of the panel once, a page (15 rows
# or more) at a time, so that Double Commander asks the plugins for their
# values.
dc_page_through() {
  local pages=$(( $1 / 15 + 2 )) i
  dc_focus
  dc_keys Home
  for ((i = 0; i < pages; i++)); do
    dc_keys Page_Down
    sleep 0.3
  done
  dc_keys End
  sleep 0.5
}

# Mark > Select All, then Mark > Copy all shown columns, by the menus'
# keyboard accelerators; prints the clipboard. In Russian (DC_LANGUAGE=ru)
# the accelerators are Cyrillic letters, typed as their keysyms: the Mark
# menu ("&Выделение") and Select All ("&Выделить все") В, Copy all shown
# columns ("Копировать &содержимое всех колонок") С, which Unselect a Group
# above it has too: a letter that two items of a menu share only moves to
# the next of them, so С twice and Return.
dc_copy_shown_columns() {
  dc_focus
  dc_keys Escape
  case "${DC_LANGUAGE:-}" in
    "")
      dc_keys alt+m s
      sleep 0.3
      dc_keys alt+m c
      ;;
    ru)
      dc_keys alt+Cyrillic_ve Cyrillic_ve
      sleep 0.3
      dc_keys alt+Cyrillic_ve Cyrillic_es Cyrillic_es Return
      ;;
    *)
      dc_log "no keys known for the Mark menu in $DC_LANGUAGE" >&2
      return 1
      ;;
  esac
  sleep 0.5
  dc_clipboard
}

# dc_find_plugin_rule INDEX FIELD OPERATOR VALUE: Commands > Search
# (Alt+F7) in the active panel's folder with one rule of content plugins:
# the plugin at INDEX (from 0) of the list, which holds the configured
# plugins in their order, its field number FIELD and operator number
# OPERATOR (from 0, in the lists' order), and VALUE: typed text, or
# "#N" for the Nth (from 0) of a multiple-choice field's choices; Start,
# the search's end awaited (its state "Finished" in the window's title, in
# the interface's language: dc_text), then Feed to listbox, which shows the
# found files in a panel of their own. Driven by the keyboard alone,
# whatever the interface's language and
# wherever the dialog draws its controls: the dialog's own keys (Alt+3 the
# Plugins page, F9 Start) and its Tab order (Double Commander 1.0's), Space
# to tick, press and open, Home, Down and Return to choose.
dc_find_plugin_rule() {
  local win index=$1 field=$2 operator=$3 value=$4 finished
  finished=$(dc_text ulng.rsoperfinished Finished) || return 1
  dc_focus
  dc_keys alt+F7
  wait_until 20 "the Find files window" dc_other_window || return 1
  win=$DC_FOUND
  x windowmove "$win" 0 0
  x windowfocus "$win" 2>/dev/null || true
  sleep 0.5
  dc_keys alt+3 Tab space    # the Plugins page, Use content plugins
  sleep 0.5
  dc_keys shift+Tab shift+Tab space   # More rules, two before the tick in the Tab order
  sleep 0.8
  # The new rule's cells come before More rules, its first cell (Plugin) four back.
  dc_keys shift+Tab shift+Tab shift+Tab shift+Tab space
  sleep 0.3
  # shellcheck disable=SC2046
  dc_keys Home $(dc_downs "$index") Return
  sleep 0.5
  dc_keys Tab space          # Field
  sleep 0.3
  # shellcheck disable=SC2046
  dc_keys Home $(dc_downs "$field") Return
  sleep 0.5
  dc_keys Tab space          # Operator
  sleep 0.3
  # shellcheck disable=SC2046
  dc_keys Home $(dc_downs "$operator") Return
  sleep 0.5
  dc_keys Tab                # Value
  if [ "${value:0:1}" = "#" ]; then
    dc_keys space
    sleep 0.3
    # shellcheck disable=SC2046
    dc_keys Home $(dc_downs "${value:1}") Return
  else
    timeout 10 xdotool type --delay 80 "$value"
  fi
  sleep 0.3
  x windowfocus "$win" 2>/dev/null || true
  dc_keys F9                 # Start
  # The window's title names the search's state once it has ended.
  wait_until 60 "the search to end (\"$finished\" in the title of the Find files window)" \
    dc_title_has "$win" " - $finished - " || return 1
  dc_keys Tab space          # Feed to listbox: from the found files, the next in the Tab order
  wait_until 20 "the Find files window to close" dc_no_other_window
}
# dc_title_has WINDOW TEXT: WINDOW's title holds TEXT.
dc_title_has() {
  case "$(x getwindowname "$1" 2>/dev/null)" in *"$2"*) return 0 ;; esac
  return 1
}

# dc_multi_rename INDEX MASK FOLDER: Files > Multi-Rename Tool (Ctrl+M) over
# every file of the active panel, which shows FOLDER (Ctrl+A selects them
# all). First the tool's plugin menu (Ctrl+F1, then Plugins > the plugin at
# INDEX, from 0 in the configured order > its first field) inserts a field
# into the emptied File Name mask, which is copied into DC_INSERTED; then
# the mask is replaced by MASK, Rename (F9) renames the files, which is
# awaited (none of FOLDER's names left), and Esc closes the tool.
# Driven by keys that no language changes: the File Name mask has the focus
# when the tool opens, and the menu's first item is DC, its second Plugins.
dc_multi_rename() {
  local index=$1 mask=$2 folder=$3 win names
  DC_INSERTED=
  dc_focus
  dc_keys Escape ctrl+a ctrl+m
  wait_until 20 "the Multi-Rename Tool" dc_other_window || return 1
  win=$DC_FOUND
  x windowmove "$win" 0 0
  x windowfocus "$win" 2>/dev/null || true
  sleep 0.5
  dc_keys ctrl+a Delete ctrl+F1
  sleep 0.5
  # shellcheck disable=SC2046
  dc_keys Down Down Right $(dc_downs "$index") Right Return
  sleep 0.5
  dc_keys ctrl+a ctrl+c
  sleep 0.3
  DC_INSERTED=$(dc_clipboard)
  dc_keys ctrl+a
  timeout 20 xdotool type --delay 40 "$mask"
  # The new names are shown in the tool's list as the values come in.
  sleep 1
  names=$(find "$folder" -type f -printf '%f\n')
  dc_keys F9
  wait_until 20 "the files to be renamed" dc_none_named "$folder" "$names" || return 1
  dc_keys Escape
  wait_until 20 "the Multi-Rename Tool to close" dc_no_other_window
}
# dc_none_named FOLDER NAMES: no file of FOLDER has one of NAMES (one a line).
dc_none_named() {
  ! find "$1" -type f -printf '%f\n' | grep -qxF -f <(printf '%s\n' "$2")
}

# dc_add_plugin_column INDEX: adds a column as the user guide's steps do,
# in the running Double Commander: a right click on the file list's header,
# Configure custom columns, a new row of the column list, the row's + button
# in Field contents, Plugins > the plugin at INDEX (from 0, the configured
# plugins in their order) > its first field, then Save and OK. Double
# Commander fills the caption in from the field's name as it shows it; the
# configuration it saves on exit holds it. The options window is placed at
# 0,0 and driven by keys and by Double Commander 1.0's Tab order; three
# places remain, each said where it is used.
dc_add_plugin_column() {
  local index=$1 options
  dc_focus
  # Place 1: the header's menu opens only by a right click on the header.
  x mousemove --window "$DC_WIN" 100 164 click 3
  sleep 1
  dc_keys Up Return       # Configure custom columns: the last item, which Up chooses first
  wait_until 20 "the options window" dc_other_window || return 1
  options=$DC_FOUND
  x windowmove "$options" 0 0
  x windowsize "$options" 1270 700
  x windowfocus "$options" 2>/dev/null || true
  sleep 1
  # From the page tree, the seventh in the Tab order is the column list
  # (file system, column set, Save as, New, Rename, Delete; Save is
  # disabled until the set changes); Down on its last row adds a row, as
  # Add column of its menu does.
  dc_keys Tab Tab Tab Tab Tab Tab Tab Down
  sleep 0.5
  dc_keys Right Right Right Right Tab space   # the new row's Field contents, its + button
  sleep 0.8
  # shellcheck disable=SC2046
  dc_keys Down Down Right $(dc_downs "$index") Right Return   # Plugins > plugin > first field
  sleep 0.8
  # Places 2 and 3: Save and OK have no accelerator in the Russian dialog,
  # and Return goes to the list's cell editor, not to OK.
  x mousemove 815 44 click 1                       # Save
  sleep 0.8
  x mousemove 1000 677 click 1                     # OK
  wait_until 20 "the options window to close" dc_no_other_window
}
# dc_tooltip X Y PICTURE: rests the mouse on X,Y of the main window, moved
# to 0,0, and writes the tooltip that shows there into PICTURE once it is
# drawn (two pictures alike 0.3 s apart); prints its size, WxH. A tooltip
# shows only under the mouse, which no key moves, so X,Y is a place; the
# mouse rests at 900,900 before, on no file of a short list.
dc_tooltip() {
  local px=$1 py=$2 picture=$3 previous=$DC_WORK/tooltip-previous.png geometry tries
  x windowmove "$DC_WIN" 0 0
  dc_focus
  x mousemove --window "$DC_WIN" 900 900
  sleep 1
  x mousemove --window "$DC_WIN" "$px" $((py - 4))
  sleep 0.3
  x mousemove --window "$DC_WIN" "$px" "$py"
  wait_until 10 "a tooltip at $px,$py" dc_tooltip_window "$px" "$py" || return 1
  geometry=$DC_FOUND
  timeout 30 import -window root -crop "$geometry" +repage "$previous" || return 1
  for ((tries = 0; tries < 10; tries++)); do
    sleep 0.3
    timeout 30 import -window root -crop "$geometry" +repage "$picture" || return 1
    if [ "$({ compare -metric AE "$previous" "$picture" null: 2>&1 || true; } | cut -d' ' -f1)" = 0 ]; then
      # Still there: the picture is the tooltip's, not what it covered.
      if dc_tooltip_window "$px" "$py" && [ "$DC_FOUND" = "$geometry" ]; then
        echo "${geometry%%+*}"
        return 0
      fi
      break
    fi
    cp "$picture" "$previous"
  done
  dc_log "no steady tooltip at $px,$py" >&2
  return 1
}
# A tooltip is a window of its own, told from the others by its place: its
# corner a little below and right of the mouse at X,Y (the screen's). Sets
# DC_FOUND to its geometry, WxH+X+Y.
dc_tooltip_window() {
  local id
  DC_FOUND=
  for id in $(x search --onlyvisible --name '' 2>/dev/null | grep -vx "$DC_WIN"); do
    DC_FOUND=$(x getwindowgeometry "$id" 2>/dev/null | awk -v mx="$1" -v my="$2" '
      /Position:/ { split($2, p, ","); wx = p[1] + 0; wy = p[2] + 0 }
      /Geometry:/ { split($2, g, "x"); w = g[1] + 0; h = g[2] + 0 }
      END { if (w >= 20 && h >= 10 && wx >= mx - 10 && wx <= mx + 40 && wy >= my && wy <= my + 60)
              print w "x" h "+" wx "+" wy }')
    [ -z "$DC_FOUND" ] || return 0
  done
  return 1
}

# A dialog of Double Commander's, whatever its title's language: the
# largest visible window besides the main one (its helper windows are tiny).
dc_other_window() {
  local id size best=0
  DC_FOUND=
  for id in $(x search --onlyvisible --name '.' 2>/dev/null | grep -vx "$DC_WIN"); do
    size=$(x getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    set -- $size
    [ $# -eq 2 ] && [ "$1" -ge 300 ] && [ "$2" -ge 200 ] && [ $(($1 * $2)) -gt $best ] || continue
    best=$(($1 * $2))
    DC_FOUND=$id
  done
  [ -n "$DC_FOUND" ]
}
dc_no_other_window() { ! dc_other_window; }
