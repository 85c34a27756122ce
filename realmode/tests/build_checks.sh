#!/bin/sh
# The DOS build's guards against faults that DOSBox would not show (it checks
# no real-mode segment limits): a constant address cut to 16 bits fails the
# compile, and the check of flat-model code finds a string instruction with
# 16-bit addresses (as gcc makes of a plain byte-copy loop at -Os) but passes
# the 32-bit-address form and the block copies, which the toolchain's flags
# turn into calls of the runtime's memcpy and memset.
#   build_checks.sh REALMODE_DIR
set -u
dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

cat >"$work/flags.cmake" <<CMAKE
include("$dir/toolchain.cmake")
message("\${DOS_FLAGS}")
CMAKE
flags=$(cmake -P "$work/flags.cmake" 2>&1) || {
    echo "FAILED: toolchain.cmake: $flags"
    exit 1
}
compile() { # source object
    # shellcheck disable=SC2086
    g++ $flags -std=c++20 -Os -c "$1" -o "$2" 2>"$work/log"
}

printf 'char peek() { return *(volatile char*)0x12345; }\n' >"$work/address.cpp"
if compile "$work/address.cpp" "$work/address.o"; then
    fail "a constant address past 64 KiB compiled"
elif ! grep -q 'shortened' "$work/log"; then
    fail "the compile failed for another reason: $(cat "$work/log")"
fi

printf 'void f(char* d, const char* s, unsigned n) { asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory"); }\n' >"$work/short.cpp"
printf 'void f(char* d, const char* s, unsigned n) { asm volatile("addr32 rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory"); }\n' >"$work/long.cpp"
cat >"$work/copies.cpp" <<'CPP'
struct Block { char bytes[300]; };
void copy(Block* a, const Block* b) { *a = *b; }
void clear(Block* a) { *a = Block{}; }
unsigned length(const char* s) { unsigned n = 0; while (s[n]) ++n; return n; }
CPP
printf 'void bytes(char* d, const char* s, unsigned n) { while (n--) *d++ = *s++; }\n' >"$work/loop.cpp"
for name in short long copies loop; do
    compile "$work/$name.cpp" "$work/$name.o" || fail "$name.cpp: $(cat "$work/log")"
done
"$dir/check_strings.sh" "$work/short.o" >/dev/null 2>&1 &&
    fail "a string instruction with 16-bit addresses passed the check"
"$dir/check_strings.sh" "$work/loop.o" >/dev/null 2>&1 &&
    fail "the byte loop's MOVSB passed the check"
"$dir/check_strings.sh" "$work/long.o" || fail "the 32-bit-address form was refused"
"$dir/check_strings.sh" "$work/copies.o" || fail "the compiler's block copies hold 16-bit string instructions"
[ $failed = 0 ] && echo "the DOS build's checks hold"
exit $failed
