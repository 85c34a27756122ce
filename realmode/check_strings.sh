#!/bin/sh
# Fails when the compiled code of a flat-model program holds a string
# instruction with 16-bit addresses (SI/DI), which wraps at 64 KiB where the
# data does not.
#   check_strings.sh OBJECT...
set -eu
found=$(objdump -d -m i8086 "$@" |
    grep -E '\b(rep[a-z]* )?(movs|stos|lods|scas|cmps|ins|outs)[bwl]?\b' |
    grep -E '\(%(si|di)\)' || true)
if [ -n "$found" ]; then
    echo "string instructions with 16-bit addresses:" >&2
    echo "$found" >&2
    exit 1
fi
