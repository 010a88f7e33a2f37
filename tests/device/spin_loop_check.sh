#!/usr/bin/env bash
# Shows that wiz_spin's count-down loop survives optimisation: compiles
# device/timing.cpp with both compilers at -O2 and -O3, for both backends,
# and finds a backward branch inside wiz_spin in each disassembly. A plain
# empty loop compiled the same way is shown for contrast (the optimisers
# delete it, which is why wiz_spin needs its asm).
# Usage: spin_loop_check.sh SOURCE_ROOT
set -u
root=${1:?source root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first branch in function SYMBOL of OBJECT whose target lies before it.
backward_branch() {
    "$1" -d --no-show-raw-insn "$2" | awk -v sym="<$3>:" '
        function hex(text,   i, value) {
            value = 0
            for (i = 1; i <= length(text); i++)
                value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
            return value
        }
        $0 ~ sym { inside = 1; next }
        inside && /^$/ { exit }
        inside && match($0, /[0-9a-f]+ <[^>+]+\+0x[0-9a-f]+>/) {
            split($1, here, ":"); split(substr($0, RSTART, RLENGTH), there, " ")
            if (hex(there[1]) <= hex(here[1])) { print here[1] " -> " there[1]; exit }
        }'
}

printf 'void plain_spin(unsigned n){n>>=2; if(!n)return; do n--; while(n);}\n' > "$work/plain.cpp"
failures=0
kept=0
for compiler in g++ arm-linux-gnueabi-g++; do
    objdump=${compiler%g++}objdump
    for level in -O2 -O3; do
        for backend in simulated handheld; do
            defines=""
            [ $backend = handheld ] && defines="-DWIZ_BACKEND_HANDHELD=1"
            object="$work/timing-$compiler$level-$backend.o"
            if ! $compiler -std=c++17 $level $defines -I"$root" -I"$root/include" -c "$root/device/timing.cpp" -o "$object"; then
                echo "FAIL $compiler $level $backend: does not compile"; failures=$((failures + 1)); continue
            fi
            branch=$(backward_branch "$objdump" "$object" wiz_spin)
            if [ -n "$branch" ]; then
                echo "kept $compiler $level $backend: wiz_spin branches back $branch"; kept=$((kept + 1))
            else
                echo "FAIL $compiler $level $backend: wiz_spin has no backward branch"; failures=$((failures + 1))
                "$objdump" -d "$object" | awk '/<wiz_spin>:/,/^$/'
            fi
        done
        $compiler $level -c "$work/plain.cpp" -o "$work/plain.o"
        if [ -z "$(backward_branch "$objdump" "$work/plain.o" _Z10plain_spinj)" ]; then
            echo "contrast $compiler $level: a plain empty loop is deleted"
        else
            echo "contrast $compiler $level: a plain empty loop is kept by this compiler"
        fi
    done
done
echo "wiz_spin keeps its loop in $kept of $((kept + failures)) builds"
[ $failures -eq 0 ]
