#!/usr/bin/env bash
# Walks through the application as a person uses it, on a virtual X server
# with a window manager, driving it only from outside: keys and clicks with
# xdotool, windows and titles with xdotool/xprop/wmctrl, the clipboard with
# xclip, screenshots with ImageMagick's import. Every check reads something
# real: a window title, a file on disk, the settings file, the clipboard, what
# the stub browser was asked to open, or the number of bells the X server rang.
#
# The run holds on a busy machine: after keys it waits for what they make
# visible (a window, a title, a file written, the clipboard, a menu closing,
# the bells counted), each wait with a deadline of a minute that ends as soon
# as its condition holds; nothing waits a fixed time for the program.
#
# Usage: walkthrough.sh PROGRAM XBELL_COUNT OUTPUT_FOLDER
# Screenshots of every step stay in OUTPUT_FOLDER/shots.
#
# Every step runs; CPC_E2E_PENDING may name steps to skip while one step is
# being looked at by hand (each skipped step is reported).
set -uo pipefail

PENDING_STEPS="${CPC_E2E_PENDING-}"

program="$(realpath "$1")"
xbell_count="$(realpath "$2")"
out="$3"

for tool in Xvfb openbox xdotool xprop wmctrl xclip import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "walkthrough: $tool is missing (scripts/deps installs it)" >&2
    exit 1
  fi
done

chattr -i "$out/docs/readonly.csp" "$out/docs/other.csp" "$out/docs/locked" 2>/dev/null
rm -rf "$out"
mkdir -p "$out/shots" "$out/home" "$out/stub" "$out/docs"
out="$(realpath "$out")"
shots="$out/shots"
exec > >(tee "$out/walkthrough.log") 2>&1
docs="$out/docs"
started=$SECONDS

# A fresh user: nothing remembered from earlier runs.
export HOME="$out/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$HOME/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset BROWSER DEFAULT_BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
unset SESSION_MANAGER QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb
settings_file="$XDG_CONFIG_HOME/com.vantor.castorel-plugin-creator"
plugin_folder="$XDG_DATA_HOME/Castorel/Castorel_Plugins"

# The browser: a stub first in PATH that records the address it is given.
cat >"$out/stub/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$out/opened-urls"
EOF
chmod +x "$out/stub/xdg-open"
export PATH="$out/stub:$PATH"

pids=()
cleanup() {
  local i
  chattr -i "$readonly_doc" "$docs/other.csp" "$locked_folder" 2>/dev/null
  chmod u+w "$docs" "$readonly_doc" "$docs/other.csp" "$locked_folder" 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
}
trap cleanup EXIT

# --- helpers ---------------------------------------------------------------

failed=0
current=""
fail() {
  echo "FAIL [$current]: $*" >&2
  shot "FAILED-$current"
  failed=1
  return 1
}

shot_number=0
shot() {
  shot_number=$((shot_number + 1))
  import -window root "$(printf '%s/%02d-%s.png' "$shots" "$shot_number" "$1")" 2>/dev/null
}
# The step's own screenshot, once, while its windows are still open: a step
# that ends the program takes it before it closes the main window (after the
# program has ended the screen is empty); other steps get it when they end.
step_shot_taken=0
step_shot() {
  ((step_shot_taken)) && return 0
  step_shot_taken=1
  shot "$current"
}
# Closes the main window with its close box, after the step's screenshot.
close_main_window() {
  step_shot
  wmctrl -i -c "$main_window"
}

# Waits until the command succeeds; up to $2 seconds (default a minute, which
# holds on a busy machine: the wait ends as soon as the command succeeds). The
# deadline is on the clock, however long each try of the command takes; the
# pause between tries grows from 0.05 to 0.4 s, so that a long wait on a busy
# machine takes little of its time from the program.
wait_for() {
  local _condition="$1" _limit="${2:-60}" _until _pause=0.05
  _until=$((SECONDS + _limit))
  while ! eval "$_condition" >/dev/null 2>&1; do
    ((SECONDS >= _until)) && return 1
    sleep "$_pause"
    case "$_pause" in
    0.05) _pause=0.1 ;;
    0.1) _pause=0.2 ;;
    *) _pause=0.4 ;;
    esac
  done
  return 0
}

# The visible top-level window whose title matches the pattern (first one).
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# The program's main window: titled with its name and, unlike a message box
# over it that may be mapped first and has the same title, transient for no
# other window.
main_window_of_app() {
  local w
  for w in $(xdotool search --onlyvisible --name "^Castorel Plugin Creator" 2>/dev/null); do
    xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q "window id" || { echo "$w"; return 0; }
  done
  return 1
}
title_of() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
geometry_of() { xdotool getwindowgeometry "$1" 2>/dev/null | awk '/Position/ {print $2} /Geometry/ {print $2}' | paste -sd' '; }
active_window() { xdotool getactivewindow 2>/dev/null; }
active_title() { title_of "$(active_window)"; }

# Lines of the X event listener's log ($out/bells): "bell", "sync", "menu-closed".
events_logged() { grep -c "^$1\$" "$out/bells" 2>/dev/null || true; }
# Waits until the listener has logged every event the X server sent it up to
# now: it logs the change of a root window property made here after them.
events_caught_up() {
  local _synced
  _synced=$(events_logged sync)
  xprop -root -f _CPC_E2E_SYNC 32c -set _CPC_E2E_SYNC "$((_synced + 1))" ||
    { fail "the sync property could not be set"; return 1; }
  wait_for '(($(events_logged sync) > _synced))' || { fail "the X event listener did not catch up"; return 1; }
}
# The number of bells the X server has rung up to now.
bells() {
  events_caught_up >/dev/null || return 1
  events_logged bell
}
# Asserts that the bell count has grown by exactly $1 since $2. The caller has
# first seen a result of something the program did after the keys that ring
# (the server has then handled their bells), so only the listener is waited for.
expect_bells() {
  local want="$1" since="$2" got
  events_caught_up || return 1
  got=$(($(events_logged bell) - since))
  [[ "$got" == "$want" ]] || fail "expected $want bell(s), heard $got"
}

# Keys and typing go to the window with the focus, in order; what depends on
# their result waits for it.
key() { xdotool key --delay 40 "$@"; }
type_text() { xdotool type --delay 15 "$1"; }

# Waits until the window is the active one: the window manager gave it the
# focus, and keys sent from now on go to it.
wait_active() {
  local _target="$1"
  wait_for '[[ "$(active_window)" == "$_target" ]]' "${2:-60}"
}
activate() {
  local _target="$1"
  [[ "$(active_window)" == "$_target" ]] && return 0
  xdotool windowactivate "$_target" >/dev/null 2>&1 || xdotool windowfocus "$_target" >/dev/null 2>&1
  wait_active "$_target" 20 && return 0
  xdotool windowfocus "$_target" >/dev/null 2>&1
  wait_active "$_target" || { fail "window $_target did not become active (active: '$(active_title)')"; return 1; }
}
# Waits until the main window is active again after a window over it closed.
wait_main_active() {
  wait_active "$main_window" || { fail "the main window did not become active (active: '$(active_title)')"; return 1; }
}
# Waits until the active window's title matches the pattern.
wait_active_titled() {
  local _want="$1"
  wait_for '[[ "$(active_title)" == $_want ]]' || { fail "no active window titled '$1' (active: '$(active_title)')"; return 1; }
}
# Alt opens the menu bar; the keys then pick an item. Waits until the menu
# shown has closed: keys sent while it is open would go to it.
menu_keys() {
  local _closed
  _closed=$(events_logged menu-closed)
  key alt
  key "$@"
  wait_for '(($(events_logged menu-closed) > _closed))' || { fail "the menu opened with '$*' did not close"; return 1; }
}

app_pid=""
main_window=""
start_app() {
  "$program" "$@" >>"$out/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  wait_for '[[ -n "$(main_window_of_app)" ]]' || { fail "the main window did not appear"; return 1; }
  main_window="$(main_window_of_app)"
  # The window manager gives the new window (or a message box over it) the focus.
  wait_for '[[ "$(xdotool getwindowpid "$(active_window)" 2>/dev/null)" == "$app_pid" ]]' ||
    { fail "no window of the program became active (active: '$(active_title)')"; return 1; }
}
# Starts the program with a document made from the first one saved, and waits
# until it shows it (its plug-in name field is filled).
start_app_with() {
  start_app "$1" || return 1
  locate_content || return 1
  wait_for '[[ -n "$(read_field pluginName 5)" ]]' || { fail "the document $1 was not shown"; return 1; }
}
app_running() { kill -0 "$app_pid" 2>/dev/null; }
# Waits for the program to end; its exit status in $app_status.
wait_app_end() {
  wait_for '! app_running' "${1:-60}" || { fail "the program did not end"; return 1; }
  wait "$app_pid"
  app_status=$?
}

main_title() { title_of "$main_window"; }
# A message box of the program is active: a window other than the main window,
# titled with the program's display name.
message_box_active() {
  local active
  active="$(xdotool getactivewindow 2>/dev/null)"
  [[ -n "$active" && "$active" != "$main_window" && "$(title_of "$active")" == "Castorel Plugin Creator" ]]
}
expect_title() {
  local want="$1" t
  wait_for '[[ "$(main_title)" == "$want" ]]'
  t="$(main_title)"
  [[ "$t" == "$want" ]] || fail "main window title is '$t', expected '$want'"
}

# Where the main window's content area (below the menu bar) starts on the
# screen, found from the code editor's gutter: the tall, narrow area of the
# gutter's colour #EEEEEE, which ends 1 pixel inside the editor's border at the
# bottom of the editor (content 20,46, 542 by 467).
content_x=0 content_y=0
gutter_box=""
gutter_on_screen() {
  local shotfile="$out/locate.png"
  import -window root "$shotfile" 2>/dev/null
  convert "$shotfile" -fill black +opaque '#EEEEEE' -fill white -opaque '#EEEEEE' \
    -define connected-components:verbose=true -connected-components 4 null: 2>/dev/null |
    awk '$NF == "srgb(255,255,255)" { split($2, a, /[x+]/); if (a[1] < 100 && a[2] > 300) { print a[1], a[2], a[3], a[4]; exit } }'
}
locate_content() {
  local box=""
  # Until the window is drawn, the gutter is not there.
  wait_for '[[ -n "$(gutter_on_screen)" ]]'
  box="$(gutter_on_screen)"
  [[ -n "$box" ]] || { fail "the code editor's gutter was not found on the screen"; return 1; }
  local w h x y
  read -r w h x y <<<"$box"
  content_x=$((x - 21))
  content_y=$((y + h - 46 - 466))
  gutter_box="${w}x465+${x}+$((content_y + 47))"
}
# Clicks at a point of the main window's content area.
click_content() {
  xdotool mousemove $((content_x + $1)) $((content_y + $2)) click 1
}
# The metadata fields by their place in the content area (centre points).
field_point() {
  case "$1" in
    neededAPI) echo "700 89" ;;
    menuName) echo "700 155" ;;
    pluginName) echo "700 221" ;;
    pluginVersion) echo "700 287" ;;
    description) echo "700 420" ;;
  esac
}
# Replaces a metadata field's text by typing, as a person does.
fill_field() {
  # shellcheck disable=SC2046
  click_content $(field_point "$1")
  key ctrl+a BackSpace
  type_text "$2"
}
clipboard() { timeout 30 xclip -selection "${1:-clipboard}" -o 2>/dev/null; }
# Puts the text into the selection ($2, default the clipboard) and waits until
# it reads back: xclip takes the selection in the background.
set_clipboard() {
  local _text="$1" _selection="${2:-clipboard}"
  printf '%s' "$_text" | xclip -selection "$_selection" -i >/dev/null 2>&1
  wait_for '[[ "$(clipboard "$_selection")" == "$_text" ]]' || { fail "the $_selection selection did not take '$1'"; return 1; }
}
# A field's text, read through the clipboard: waits up to $2 seconds (default
# a minute) for the copy. An empty field copies nothing and leaves the
# sentinel, read as empty after the wait (read_field_maybe_empty reads one
# without it).
read_field() {
  set_clipboard clipboard-sentinel || return 1
  # shellcheck disable=SC2046
  click_content $(field_point "$1")
  key ctrl+a ctrl+c
  wait_for '[[ "$(clipboard)" != clipboard-sentinel ]]' "${2:-60}"
  clipboard | sed 's/^clipboard-sentinel$//'
}
# A field's text that may be empty, into $field_text. After the copy, a double
# click selects the text of field $2, which holds $3 (not empty), and so sets
# the primary selection: once that shows $3, the program has made the copy
# before it.
field_text=""
read_field_maybe_empty() {
  local _barrier="$3" x y
  set_clipboard clipboard-sentinel || return 1
  set_clipboard primary-sentinel primary || return 1
  # shellcheck disable=SC2046
  click_content $(field_point "$1")
  key ctrl+a ctrl+c
  read -r x y <<<"$(field_point "$2")"
  xdotool mousemove $((content_x + x)) $((content_y + y)) click --repeat 2 --delay 80 1
  wait_for '[[ "$(clipboard primary)" == "$_barrier" ]]' || { fail "field $2 did not show '$3'"; return 1; }
  field_text="$(clipboard | sed 's/^clipboard-sentinel$//')"
}
# The find window's search field holds the text: copied, it comes back in the
# clipboard. Once it has, the program has handled the keys sent before.
search_field_holds() {
  local _want="$1"
  set_clipboard clipboard-sentinel || return 1
  key ctrl+a ctrl+c
  wait_for '[[ "$(clipboard)" == "$_want" ]]' || { fail "the search field does not hold '$1' (clipboard: '$(clipboard)')"; return 1; }
}
# A file's inode, time and size: a save changes them.
file_stamp() { stat -c '%i %y %s' "$1" 2>/dev/null; }

# The number of line numbers drawn in the gutter: bands of rows inside the
# gutter that hold something other than its background.
gutter_numbers() {
  local shotfile="$out/gutter.png"
  import -window root "$shotfile" 2>/dev/null
  convert "$shotfile" -crop "$gutter_box" +repage -fill white -opaque '#EEEEEE' -colorspace Gray \
    -resize "1x$(echo "$gutter_box" | sed 's/^[0-9]*x\([0-9]*\).*/\1/')!" -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 { dark = ($3 + 0 < 250); if (dark && !inband) bands++; inband = dark } END { print bands + 0 }'
}

# --- the walk-through --------------------------------------------------------

step_start() {
  start_app || return 1
  expect_title "Castorel Plugin Creator" || return 1
  [[ ! -e "$settings_file" ]] || fail "a settings file exists before the first quit"
  locate_content
}

step_line_numbers() {
  # A new plug-in holds the three-line template: three line numbers (once
  # they are drawn).
  local n
  wait_for '[[ "$(gutter_numbers)" == 3 ]]'
  n="$(gutter_numbers)"
  [[ "$n" == 3 ]] || fail "the gutter shows $n line numbers, expected 3"
}

step_metadata() {
  fill_field pluginName "E2E Plugin" || return 1
  expect_title "Castorel Plugin Creator*" || return 1
  fill_field pluginVersion "3"
  fill_field menuName "Tools > E2E"
  fill_field neededAPI "12"
  fill_field description "Made by the walk-through."
  [[ "$(read_field pluginName)" == "E2E Plugin" ]] || fail "the plug-in name field does not hold the typed text"
}

first_doc="$docs/first.csp"
step_save() {
  click_content $(field_point pluginName)
  key ctrl+s
  wait_for '[[ -n "$(window_named "^Save")" ]]' || { fail "no save dialog"; return 1; }
  wait_active_titled "Save*" || return 1
  key ctrl+a
  type_text "$first_doc"
  key Return
  wait_for '[[ -s "$first_doc" ]]' || { fail "nothing written to $first_doc"; return 1; }
  expect_title "Castorel Plugin Creator" || return 1
  local text
  text="$(cat "$first_doc")"
  [[ "$(head -n 1 "$first_doc")" == '<?xml version="1.0" encoding="UTF-8"?>' ]] || fail "declaration: $(head -n 1 "$first_doc")"
  [[ "$(sed -n 2p "$first_doc")" == '<pluginRoot>' ]] || fail "root: $(sed -n 2p "$first_doc")"
  grep -q '<plugin menuName="Tools &gt; E2E" neededAPI="12" pluginName="E2E Plugin" pluginVersion="3" description="Made by the walk-through.">' "$first_doc" ||
    fail "the plugin element's attributes are not as typed, in order: $text"
  grep -q $'>Function run() as string&#13;\t&#13;End Function</plugin>' "$first_doc" ||
    fail "the code is not the new plug-in's template: $text"
}

step_find() {
  activate "$main_window"
  click_content $(field_point pluginName)
  key ctrl+f
  wait_for '[[ -n "$(window_named "^Search$")" ]]' || { fail "Edit > Find showed no find window"; return 1; }
  local search b
  search="$(window_named "^Search$")"
  wait_active "$search" || fail "the find window is not the active window"
  # Each count of bells is taken once the search field has been copied after
  # the keys (or, for the last, once the window has closed after them): the
  # program has handled the keys then.
  # The caret stands at 0: the next "function" is the one in "End Function".
  b=$(bells)
  type_text "function"
  key Return
  search_field_holds "function" || return 1
  expect_bells 0 "$b"
  shot find-next
  # None after it: the editor's wrap-round beep, then the first one.
  b=$(bells)
  key Return
  search_field_holds "function" || return 1
  expect_bells 1 "$b"
  # Not in the code: two beeps. Empty: one.
  key ctrl+a
  type_text "no such text"
  b=$(bells)
  key Return
  search_field_holds "no such text" || return 1
  expect_bells 2 "$b"
  key ctrl+a BackSpace
  b=$(bells)
  key Return
  # Moved and resized, then Escape closes it; the next one comes back there.
  xdotool windowsize --sync "$search" 420 130 2>/dev/null
  xdotool windowmove --sync "$search" 300 400 2>/dev/null
  local before
  before="$(geometry_of "$search")"
  key Escape
  wait_for '[[ -z "$(window_named "^Search$")" ]]' || { fail "Escape left the find window open"; return 1; }
  expect_bells 1 "$b"
  activate "$main_window" || return 1
  key ctrl+f
  wait_for '[[ -n "$(window_named "^Search$")" ]]' || { fail "the find window did not come back"; return 1; }
  search="$(window_named "^Search$")"
  # It is placed as it opens; the window manager may show it first elsewhere.
  wait_for '[[ "$(geometry_of "$search")" == "$before" ]]'
  [[ "$(geometry_of "$search")" == "$before" ]] || fail "the find window came back at $(geometry_of "$search"), not $before"
  # Ctrl+W (File > Close) closes it as well.
  key ctrl+w
  wait_for '[[ -z "$(window_named "^Search$")" ]]' || fail "Ctrl+W left the find window open"
}

step_new() {
  # The saved document is clean: New replaces it without a question.
  activate "$main_window"
  click_content $(field_point pluginName)
  key ctrl+n
  # The version was 3: once it shows 0, New has replaced the document (a
  # question would have come before).
  wait_for '[[ "$(read_field pluginVersion 5)" == 0 ]]'
  [[ -z "$(window_named "^Do you want to save\?$")" ]] || { fail "New asked about a saved document"; return 1; }
  read_field_maybe_empty pluginName pluginVersion 0 || return 1
  [[ "$field_text" == "" ]] || fail "New kept the plug-in name"
  [[ "$(read_field pluginVersion)" == "0" ]] || fail "New did not reset the version"
  expect_title "Castorel Plugin Creator"
  wait_for '[[ "$(gutter_numbers)" == 3 ]]'
  [[ -n "$(gutter_numbers)" && "$(gutter_numbers)" == 3 ]] || fail "New did not show the three-line template"
}

step_functions() {
  activate "$main_window"
  # Help > Functions from the keyboard: Alt opens the menu bar, Left wraps
  # to its last menu (Help), Down opens it on its first item.
  menu_keys Left Down Return || return 1
  wait_for '[[ -n "$(window_named "^Functions Overview$")" ]]' || { fail "Help > Functions showed no catalogue window"; return 1; }
  local w size
  w="$(window_named "^Functions Overview$")"
  xdotool windowsize --sync "$w" 700 500 2>/dev/null
  size="$(geometry_of "$w" | cut -d' ' -f2)"
  shot functions-open
  # The close box hides it; Help > Functions shows it again at its size.
  wmctrl -i -c "$w"
  wait_for '[[ -z "$(window_named "^Functions Overview$")" ]]' || { fail "the close box left the catalogue window shown"; return 1; }
  app_running || { fail "closing the catalogue window ended the program"; return 1; }
  activate "$main_window" || return 1
  menu_keys Left Down Return || return 1
  wait_for '[[ -n "$(window_named "^Functions Overview$")" ]]' || { fail "the catalogue window did not come back"; return 1; }
  w="$(window_named "^Functions Overview$")"
  wait_for '[[ "$(geometry_of "$w" | cut -d" " -f2)" == "$size" ]]'
  [[ "$(geometry_of "$w" | cut -d' ' -f2)" == "$size" ]] || fail "the catalogue window came back at $(geometry_of "$w"), not $size"
  wmctrl -i -c "$w"
}

step_help() {
  activate "$main_window"
  click_content $(field_point pluginName)
  key ctrl+question
  wait_for '[[ -s "$out/opened-urls" ]]' || { fail "Help opened nothing"; return 1; }
  grep -qx 'https\?://[^/]*/manuals/index.php/Castorel_Plugin_Creator' "$out/opened-urls" ||
    fail "Help opened '$(cat "$out/opened-urls")'"
}

step_quit_dirty() {
  local sum
  sum="$(md5sum <"$first_doc")"
  fill_field pluginName "Not to be kept"
  expect_title "Castorel Plugin Creator*"
  main_geometry="$(geometry_of "$main_window")"
  key ctrl+q
  wait_for '[[ -n "$(window_named "^Do you want to save\?$")" ]]' || { fail "Quit with unsaved changes asked nothing"; return 1; }
  wait_active_titled "Do you want to save?" || return 1
  shot save-question
  # Escape is Cancel: the program goes on, still dirty.
  key Escape
  wait_for '[[ -z "$(window_named "^Do you want to save\?$")" ]]' || { fail "Cancel left the question open"; return 1; }
  wait_main_active || return 1
  app_running || { fail "Cancel quit the program"; return 1; }
  expect_title "Castorel Plugin Creator*"
  # Again, and Don't Save (the button after Save).
  activate "$main_window"
  step_shot
  key ctrl+q
  wait_for '[[ -n "$(window_named "^Do you want to save\?$")" ]]' || { fail "the second Quit asked nothing"; return 1; }
  wait_active_titled "Do you want to save?" || return 1
  key Tab space
  wait_app_end || return 1
  [[ "$app_status" == 0 ]] || fail "the program ended with status $app_status"
  [[ "$(md5sum <"$first_doc")" == "$sum" ]] || fail "Don't Save changed the document on disk"
  [[ -s "$settings_file" ]] || { fail "no settings file was written at the quit"; return 1; }
  cp "$settings_file" "$out/settings-after-quit"
  expect_settings wSearch.height wSearch.width wSearch.top wSearch.left
}

# Every key named has a whole number in the settings file written at the quit.
expect_settings() {
  local key_name
  for key_name in "$@"; do
    grep -q "^$key_name<:>-\?[0-9][0-9]*\$" "$out/settings-after-quit" || fail "the settings file has no '$key_name'"
  done
}

step_main_geometry() {
  # Every window stored its geometry at the quit; the main window came back
  # where it was.
  expect_settings pluginWindowTop pluginWindowLeft pluginWindowWidth pluginWindowHeight
  if [[ " $PENDING_STEPS " != *" functions "* ]]; then
    expect_settings HelperFunctionsWindowHeight HelperFunctionsWindowWidth HelperFunctionsWindowLeft HelperFunctionsWindowTop
  fi
  wait_for '[[ "$(geometry_of "$main_window")" == "$main_geometry" ]]'
  [[ "$(geometry_of "$main_window")" == "$main_geometry" ]] ||
    fail "the main window opened at $(geometry_of "$main_window"), it closed at $main_geometry"
}

step_relaunch_document() {
  start_app_with "$first_doc" || return 1
  expect_title "Castorel Plugin Creator" || return 1
  [[ "$(read_field pluginName)" == "E2E Plugin" ]] || fail "the plug-in name was not restored"
  [[ "$(read_field menuName)" == "Tools > E2E" ]] || fail "the menu name was not restored"
  expect_title "Castorel Plugin Creator"
}

step_close_box() {
  # A clean document: the close box quits at once and the settings are written.
  rm -f "$settings_file"
  close_main_window
  wait_app_end || return 1
  [[ "$app_status" == 0 ]] || fail "the program ended with status $app_status"
  [[ -s "$settings_file" ]] || fail "the close box quit without writing the settings"
}

step_bad_document() {
  printf 'this is not a plug-in\n' >"$docs/bad.csp"
  start_app "$docs/bad.csp" || return 1
  # The refusal is a message box of the program (titled with its name) over
  # a new, clean document, and the failure is in its debug log.
  wait_for message_box_active || { fail "opening a bad document showed no message (active: '$(active_title)')"; return 1; }
  shot bad-document-message
  grep -q "^pluginController.loadPlugin:Unable to loadPlugin$" "$out/app.log" || fail "the failed open was not logged"
  key Return
  wait_main_active || return 1
  expect_title "Castorel Plugin Creator"
  app_running || fail "the program ended after the bad document"
  close_main_window
  wait_app_end
}

step_open_pluginfolder() {
  # File > Open Pluginfolder... starts in the plug-in folder.
  mkdir -p "$plugin_folder"
  cp "$first_doc" "$plugin_folder/InFolder.csp"
  start_app || return 1
  locate_content
  click_content $(field_point pluginName)
  key ctrl+o
  wait_for '[[ -n "$(xdotool getactivewindow 2>/dev/null)" && "$(active_title)" != "Castorel Plugin Creator" ]]' ||
    { fail "Open Pluginfolder showed no dialog"; return 1; }
  type_text "InFolder.csp"
  key Return
  wait_for '[[ "$(active_title)" == "Castorel Plugin Creator" ]]' || { fail "the open dialog stayed"; return 1; }
  wait_main_active || return 1
  [[ "$(read_field pluginName)" == "E2E Plugin" ]] || fail "the document from the plug-in folder was not shown"
  expect_title "Castorel Plugin Creator"
  # A file there that is no plug-in: the open failure message, and the
  # document stays.
  printf 'this is not a plug-in\n' >"$plugin_folder/NotAPlugin.csp"
  click_content $(field_point pluginName)
  key ctrl+o
  wait_for '[[ "$(active_title)" == "Select plugin to open" ]]' || { fail "Open Pluginfolder showed no dialog the second time"; return 1; }
  type_text "NotAPlugin.csp"
  key Return
  wait_for message_box_active || { fail "a file that is no plug-in was refused without a message"; return 1; }
  shot open-pluginfolder-refused
  key Return
  wait_for '[[ "$(active_title)" == "Castorel Plugin Creator" ]]' || { fail "the message stayed"; return 1; }
  wait_main_active || return 1
  [[ "$(read_field pluginName)" == "E2E Plugin" ]] || fail "the refused file replaced the document"
  close_main_window
  wait_app_end
}

# The code as the document file holds it (carriage returns written as &#13;).
saved_code() { sed -n 's/.*<plugin [^>]*>\(.*\)<\/plugin>.*/\1/p' "$1"; }
expect_code() {
  local file="$1" want="$2" got
  got="$(saved_code "$file")"
  [[ "$got" == "$want" ]] || fail "the saved code is '$got', expected '$want'"
}
# Saves with Ctrl+S and waits until the file is written anew and holds the
# code (a file that changes as it is written is read again).
save_and_expect_code() {
  local _file="$1" _want="$2" _before
  _before="$(file_stamp "$_file")"
  key ctrl+s
  wait_for '[[ "$(file_stamp "$_file")" != "$_before" && "$(saved_code "$_file")" == "$_want" ]]'
  [[ "$(file_stamp "$_file")" != "$_before" ]] || { fail "Ctrl+S did not write $_file"; return 1; }
  expect_code "$_file" "$_want"
  expect_title "Castorel Plugin Creator"
}
# Puts the keyboard focus into the code editor: Tab from the description.
focus_code() {
  # shellcheck disable=SC2046
  click_content $(field_point description)
  key Tab
}

# Typing code: Tab completes a catalogue name, Return indents the new line.
step_type_code() {
  local doc="$docs/code.csp"
  cp "$first_doc" "$doc"
  start_app_with "$doc" || return 1
  focus_code
  # The end of the template's indented second line (after its tab).
  key Down Right
  type_text "Return GetSelectedT"
  key Tab
  key Return
  type_text "x"
  expect_title "Castorel Plugin Creator*"
  save_and_expect_code "$doc" $'Function run() as string&#13;\tReturn GetSelectedText&#13;\tx&#13;End Function'
  close_main_window
  wait_app_end
}

# Insert > If / End If at the end of the template's indented line: its
# placeholder is selected and typed over; Undo takes back the typing, then the
# snippet; Redo brings the snippet back.
step_insert_snippet() {
  local doc="$docs/snippet.csp"
  local template=$'Function run() as string&#13;\t&#13;End Function'
  local snippet=$'Function run() as string&#13;\tIf value then&#13;\t&#13;End If&#13;End Function'
  cp "$first_doc" "$doc"
  start_app_with "$doc" || return 1
  focus_code
  key Down Right
  # Alt opens the menu bar on File; two to the right is Insert; its second
  # item is If / End If.
  menu_keys Right Right Down Down Return || return 1
  type_text "y"
  save_and_expect_code "$doc" "${snippet/If value then/If y then}"
  key ctrl+z
  save_and_expect_code "$doc" "$snippet"
  key ctrl+z
  save_and_expect_code "$doc" "$template"
  key ctrl+shift+z
  save_and_expect_code "$doc" "$snippet"
  close_main_window
  wait_app_end
}

# The desktop's navigation and deletion keys in the code: Ctrl+End after Select
# All leaves the text and appends; Ctrl+Backspace deletes a word; Ctrl+Home,
# End, Down, Home (to the first non-blank character); Ctrl+Y redoes what
# Ctrl+Z undid.
step_standard_keys() {
  local doc="$docs/keys.csp"
  cp "$first_doc" "$doc"
  start_app_with "$doc" || return 1
  focus_code
  key ctrl+a ctrl+End
  # "End FunctionX" closes no block: the line goes in to the level of the
  # line above, and stays there as the word goes until "Function" is typed
  # again and takes it back out.
  type_text "X"
  key ctrl+BackSpace
  save_and_expect_code "$doc" $'Function run() as string&#13;\t&#13;\tEnd '
  type_text "Function"
  key ctrl+Home End
  type_text " ' keys"
  key Down End
  type_text "1"
  key Home
  type_text "Return "
  save_and_expect_code "$doc" $'Function run() as string \' keys&#13;\tReturn 1&#13;End Function'
  key ctrl+z
  save_and_expect_code "$doc" $'Function run() as string \' keys&#13;\t1&#13;End Function'
  key ctrl+y
  save_and_expect_code "$doc" $'Function run() as string \' keys&#13;\tReturn 1&#13;End Function'
  close_main_window
  wait_app_end
}

# Saving onto a file the program may not write is refused with a message and
# leaves the old file as it was; the document stays unsaved.
readonly_doc="$docs/readonly.csp"
make_read_only() {
  if [[ "$(id -u)" == 0 ]]; then
    # Permissions do not stop root; an immutable file does.
    chattr +i "$1" 2>/dev/null
  else
    chmod a-w "$1" "$(dirname "$1")"
  fi
}
step_readonly_save() {
  cp "$first_doc" "$readonly_doc"
  start_app_with "$readonly_doc" || return 1
  fill_field pluginName "Cannot be written"
  expect_title "Castorel Plugin Creator*"
  local sum
  sum="$(md5sum <"$readonly_doc")"
  make_read_only "$readonly_doc" || { fail "the document could not be made read-only here"; return 1; }
  key ctrl+s
  wait_for message_box_active || { fail "the refused save showed no message"; return 1; }
  shot readonly-message
  grep -q "^pluginController.savePlugin:" "$out/app.log" || fail "the refused save was not logged"
  key Return
  wait_main_active || return 1
  expect_title "Castorel Plugin Creator*"
  [[ "$(md5sum <"$readonly_doc")" == "$sum" ]] || fail "the read-only document changed"
  # Quit without saving.
  close_main_window
  wait_for '[[ -n "$(window_named "^Do you want to save\?$")" ]]' || { fail "closing with unsaved changes asked nothing"; return 1; }
  wait_active_titled "Do you want to save?" || return 1
  key Tab space
  wait_app_end
}

# Save As into a folder the program may not write, then onto a read-only file
# after confirming Replace: each shows the message a failed Save shows and
# writes nothing; the document stays unsaved and bound to its own file, so
# the next Save writes that file without asking.
locked_folder="$docs/locked"
lock() {
  if [[ "$(id -u)" == 0 ]]; then
    chattr +i "$1" 2>/dev/null # permissions do not stop root; immutability does
  else
    chmod a-w "$1"
  fi
}
unlock() {
  chattr -i "$1" 2>/dev/null
  chmod u+w "$1" 2>/dev/null
}
# Save As... typed into the save dialog; $2, when given, answers the
# question about replacing an existing file.
save_as() {
  local dialog
  key ctrl+shift+s
  wait_for '[[ -n "$(window_named "^Save")" ]]' || { fail "Save As showed no save dialog"; return 1; }
  dialog="$(window_named "^Save")"
  wait_active "$dialog" || { fail "the save dialog did not become active"; return 1; }
  key ctrl+a
  type_text "$1"
  key Return
  if [[ -n "${2-}" ]]; then
    wait_for '[[ "$(xdotool getactivewindow)" != "$dialog" && "$(active_title)" == Save* ]]' ||
      { fail "no question about replacing $1"; return 1; }
    key "$2"
  fi
}
step_save_as_refused() {
  local doc="$docs/saveas.csp" other="$docs/other.csp" sum other_sum
  cp "$first_doc" "$doc"
  cp "$first_doc" "$other"
  mkdir -p "$locked_folder"
  start_app_with "$doc" || return 1
  fill_field pluginName "Kept unsaved"
  expect_title "Castorel Plugin Creator*" || return 1
  sum="$(md5sum <"$doc")"
  other_sum="$(md5sum <"$other")"
  lock "$locked_folder"
  lock "$other"
  save_as "$locked_folder/moved.csp" || return 1
  wait_for message_box_active || { fail "Save As into a read-only folder showed no message"; return 1; }
  shot save-as-refused-message
  key Return
  wait_main_active || return 1
  expect_title "Castorel Plugin Creator*"
  save_as "$other" y || return 1
  wait_for message_box_active || { fail "Save As onto a read-only file showed no message"; return 1; }
  key Return
  wait_main_active || return 1
  expect_title "Castorel Plugin Creator*"
  unlock "$locked_folder"
  unlock "$other"
  [[ "$(grep -c "^pluginController.savePlugin:IOexception, code: [0-9][0-9]* $locked_folder/moved.csp: " "$out/app.log")" == 1 ]] ||
    fail "the refused Save As into the folder was not logged with an error number"
  [[ "$(grep -c "^pluginController.savePlugin:IOexception, code: [0-9][0-9]* $other: " "$out/app.log")" == 1 ]] ||
    fail "the refused Save As onto the file was not logged with an error number"
  [[ ! -e "$locked_folder/moved.csp" ]] || fail "Save As wrote into the read-only folder"
  [[ "$(md5sum <"$other")" == "$other_sum" ]] || fail "Save As changed the read-only file"
  [[ "$(md5sum <"$doc")" == "$sum" ]] || fail "a refused Save As changed the document's own file"
  # Save goes to the document's own file, with no dialog and no message.
  activate "$main_window"
  key ctrl+s
  expect_title "Castorel Plugin Creator"
  [[ -z "$(window_named "^Save")" ]] || fail "Save asked for a file after the refused Save As"
  grep -q 'pluginName="Kept unsaved"' "$doc" || fail "Save did not write the document's own file"
  close_main_window
  wait_app_end
}

# Plugin Version and Needed API take only whole numbers: a character that
# cannot belong to one is refused as it is typed, with the error bell, so the
# person hears which one; a pasted fraction is refused whole, with the bell;
# and what a field shows is what the file holds.
step_number_fields() {
  local doc="$docs/numbers.csp" b
  cp "$first_doc" "$doc"
  start_app_with "$doc" || return 1
  # Each count of bells is taken once the program has shown a result of what
  # it did after the keys: a field copied, or the title after the save.
  b=$(bells)
  fill_field pluginVersion "1.5"
  local shown
  shown="$(read_field pluginVersion)"
  expect_bells 1 "$b"
  [[ "$shown" == "15" ]] || fail "typing 1.5 into Plugin Version left '$shown'"
  b=$(bells)
  fill_field neededAPI "twelve"
  expect_title "Castorel Plugin Creator*"
  # Saved with the empty field still focused: it shows the 0 it saves.
  key ctrl+s
  expect_title "Castorel Plugin Creator" || return 1
  expect_bells 6 "$b"
  grep -q ' neededAPI="0" .* pluginVersion="15" ' "$doc" || fail "the numbers saved are not as shown: $(sed -n 3p "$doc")"
  shown="$(read_field neededAPI)"
  [[ "$shown" == "0" ]] || fail "Needed API shows '$shown' after the save, the file holds 0"
  # A fraction pasted over the whole field changes nothing and rings.
  set_clipboard '1.5' || return 1
  click_content $(field_point pluginVersion)
  b=$(bells)
  key ctrl+a ctrl+v
  # The clipboard is read for the copy below only once the paste has rung.
  wait_for '(($(bells) > b))'
  shown="$(read_field pluginVersion)"
  expect_bells 1 "$b"
  [[ "$shown" == "15" ]] || fail "pasting 1.5 into Plugin Version left '$shown'"
  expect_title "Castorel Plugin Creator"
  close_main_window
  wait_app_end
}

# Undo follows the focus: Ctrl+Z and Edit > Undo in the name field take back
# the field's typing and leave the code alone; with the code focused, Edit >
# Undo takes back the code's typing.
step_field_undo() {
  local doc="$docs/undo.csp"
  local template=$'Function run() as string&#13;\t&#13;End Function'
  local typed=$'Function run() as string&#13;\tx&#13;End Function'
  cp "$first_doc" "$doc"
  start_app_with "$doc" || return 1
  focus_code
  # The end of the template's indented second line (after its tab).
  key Down Right
  type_text "x"
  click_content $(field_point pluginName)
  key End
  type_text "Y"
  key ctrl+z
  save_and_expect_code "$doc" "$typed"
  grep -q ' pluginName="E2E Plugin" ' "$doc" || fail "Ctrl+Z in the name field did not take back its typing: $(sed -n 3p "$doc")"
  # Alt opens the menu bar on File; Edit is next, Undo its first item.
  type_text "Z"
  menu_keys Right Down Return || return 1
  save_and_expect_code "$doc" "$typed"
  grep -q ' pluginName="E2E Plugin" ' "$doc" || fail "Edit > Undo in the name field did not take back its typing: $(sed -n 3p "$doc")"
  focus_code
  menu_keys Right Down Return || return 1
  save_and_expect_code "$doc" "$template"
  grep -q ' pluginName="E2E Plugin" ' "$doc" || fail "Edit > Undo in the code changed the name: $(sed -n 3p "$doc")"
  # Ctrl+Y redoes in a field as in the code.
  click_content $(field_point pluginName)
  key End
  type_text "Q"
  key ctrl+z ctrl+y
  save_and_expect_code "$doc" "$template"
  grep -q ' pluginName="E2E PluginQ" ' "$doc" || fail "Ctrl+Y in the name field did not redo its typing: $(sed -n 3p "$doc")"
  close_main_window
  wait_app_end
}

# A click on the code's scroll bar scrolls and leaves the keyboard with the
# code: keys typed next go into it.
step_scroll_bar_keys() {
  local doc="$docs/long.csp" code="" i
  for ((i = 1; i <= 80; i++)); do code+="line $i&#13;"; done
  sed "s|<plugin \([^>]*\)>.*</plugin>|<plugin \1>${code//&/\\&}</plugin>|" "$first_doc" >"$doc"
  start_app_with "$doc" || return 1
  focus_code
  # Low in the bar's track (content 561,46, 16 by 467): a page down.
  click_content 569 450
  type_text "zz"
  expect_title "Castorel Plugin Creator*"
  save_and_expect_code "$doc" "zz$code"
  close_main_window
  wait_app_end
}

STEPS=(start line_numbers metadata save find new functions help quit_dirty relaunch_document main_geometry close_box
  bad_document open_pluginfolder readonly_save type_code insert_snippet save_as_refused number_fields field_undo
  scroll_bar_keys standard_keys)

# --- the run -----------------------------------------------------------------

display_file="$out/display"
# -noreset: a server that resets as its last client leaves drops the
# connections being opened meanwhile (the window manager's, as wmctrl probes).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" 2>"$out/xvfb.log" &
pids+=($!)
wait_for '[[ -s "$display_file" ]]' || { echo "walkthrough: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"
openbox --sm-disable >"$out/openbox.log" 2>&1 &
pids+=($!)
wait_for 'wmctrl -m' || { echo "walkthrough: the window manager did not start" >&2; exit 1; }
"$xbell_count" >"$out/bells" 2>"$out/xbell-count.log" &
pids+=($!)
wait_for 'grep -q ready "$out/bells"' || { echo "walkthrough: the bell counter did not start" >&2; exit 1; }

passed=0 skipped=0
for s in "${STEPS[@]}"; do
  current="$s"
  if [[ " $PENDING_STEPS " == *" $s "* ]]; then
    echo "SKIPPED (pending: $s)"
    skipped=$((skipped + 1))
    continue
  fi
  step_start_time=$SECONDS
  failed=0
  step_shot_taken=0
  "step_$s"
  if ((failed)); then
    echo "FAILED: $s (log: $out/app.log, screenshots: $shots)"
    exit 1
  fi
  step_shot
  echo "ok: $s ($((SECONDS - step_start_time)) s)"
  passed=$((passed + 1))
done
echo "walk-through: $passed steps passed, $skipped pending, $((SECONDS - started)) s"
