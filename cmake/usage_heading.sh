#!/bin/sh
# Runs PROGRAM with the arguments and gives its output as help2man reads a
# synopsis: "Usage:" for the first line's "usage:", and the usage's wrapped
# lines joined to it. Everything else passes unchanged.
#
#     sh cmake/usage_heading.sh PROGRAM ARGUMENT...
program=$1
shift
"$program" "$@" 2>&1 | awk '
  NR == 1 && /^usage:/ { usage = "Usage:" substr($0, 7); open = 1; next }
  open && /^ +[^ ]/ { sub(/^ +/, " "); usage = usage $0; next }
  open { print usage; open = 0 }
  { print }
  END { if (open) print usage }'
