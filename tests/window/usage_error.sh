#!/bin/sh
# velmirak's usage error: one line that names it, then where help is, and status 2.
#   usage_error.sh VELMIRAK
# (Qt may warn about its environment first: the last two lines are the program's.)
err=$(QT_QPA_PLATFORM=offscreen "$1" --bogus 2>&1 >/dev/null)
status=$?
err=$(printf '%s\n' "$err" | tail -n 2)
expected='velmirak: unknown option --bogus
Run with --help for more information.'
[ "$status" = 2 ] || { echo "status $status, not 2"; exit 1; }
[ "$err" = "$expected" ] || { echo "printed: $err"; exit 1; }
