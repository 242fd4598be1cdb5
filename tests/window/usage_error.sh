#!/bin/sh
# velmirak's usage error: one line that names it, then where help is, and status 2; with a
# display (Qt's offscreen platform) and without one (no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM: the options are checked before Qt would need a display). Qt's own
# options are passed over, with their values.
#   usage_error.sh VELMIRAK
# (Qt may warn about its environment first: the last two lines are the program's.)
velmirak=$1
failed=0

# expect DESCRIPTION PROBLEM COMMAND...: the command prints "velmirak: PROBLEM" and the help line.
expect() {
  what=$1 problem=$2
  shift 2
  err=$("$@" 2>&1 >/dev/null)
  status=$?
  err=$(printf '%s\n' "$err" | tail -n 2)
  expected="velmirak: $problem
Run with --help for more information."
  if [ "$status" != 2 ]; then
    echo "$what: status $status, not 2 (printed: $err)"; failed=1
  elif [ "$err" != "$expected" ]; then
    echo "$what: printed: $err"; failed=1
  fi
}

expect "with a display" "unknown option --bogus" env QT_QPA_PLATFORM=offscreen "$velmirak" --bogus
nodisplay="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
expect "without a display" "unknown option --bogus" $nodisplay "$velmirak" --bogus
expect "without a display, after Qt's options" "unknown option --bogus" \
  $nodisplay "$velmirak" -platform offscreen --style fusion -style=fusion -reverse --bogus
expect "without a display, two files" "one file at most" $nodisplay "$velmirak" a.dat -- b.dat
expect "without a display, a Qt option without its value" "option -platform needs a value" \
  $nodisplay "$velmirak" a.dat -platform
# An option's control characters and bytes that are not UTF-8 are shown escaped.
expect "without a display, a line break in an option" 'unknown option --a\nb\xff' \
  $nodisplay "$velmirak" "$(printf -- '--a\nb\377')"
exit $failed
