#!/bin/sh
# Copies a linked DOS program's image out of its ELF file into a .COM file
# beside it: mine.elf -> MINE.COM.
#   elf2com.sh PROGRAM.elf
set -eu
elf=$1
base=$(basename "$elf" .elf)
com=$(dirname "$elf")/$(echo "$base" | tr '[:lower:]' '[:upper:]').COM
objcopy -O binary "$elf" "$com"
