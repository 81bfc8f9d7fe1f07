#!/bin/sh
# check_snippets.sh DOC CC INCLUDES LIBDIR SAMPLE WORK [CFLAGS]: every ```c block of DOC is a
# whole program that compiles as shown (C99, pedantic, every warning an error) against the build
# tree's headers and libpcxread; run on SAMPLE it succeeds, run on a file that is not there it
# fails with a line naming that file. CFLAGS are the build's own (a sanitizer build's runtime).
set -eu
doc=$1 cc=$2 includes=$3 libdir=$4 sample=$5 work=$6 cflags=${7:-}
rm -rf "$work" && mkdir -p "$work"
awk -v dir="$work" '
    /^```c[ \t]*$/ { n++; out = sprintf("%s/snippet-%d.c", dir, n); inside = 1; first[n] = NR; next }
    /^```/ && inside { inside = 0; close(out); next }
    inside { print > out }
    END { for (i = 1; i <= n; i++) printf "%d %d\n", i, first[i] > (dir "/lines") }
' "$doc"
[ -s "$work/lines" ] || { echo "$doc: no C snippet found" >&2; exit 1; }
flags=""
for dir in $includes; do flags="$flags -I$dir"; done
status=0
while read -r n line; do
    snippet=$work/snippet-$n.c
    where="$doc:$line"
    # shellcheck disable=SC2086
    if ! "$cc" $cflags -std=c99 -Wall -Wextra -Wpedantic -Werror $flags "$snippet" -o "$work/snippet-$n" \
            -L"$libdir" -lpcxread -Wl,-rpath,"$libdir" 2>"$work/snippet-$n.log"; then
        echo "$where: the C snippet does not compile as shown:" >&2
        cat "$work/snippet-$n.log" >&2
        status=1
        continue
    fi
    if ! "$work/snippet-$n" "$sample" >"$work/snippet-$n.out" 2>&1; then
        echo "$where: the C snippet fails on $sample:" >&2
        cat "$work/snippet-$n.out" >&2
        status=1
    fi
    missing=$work/no-such-file.pcx
    if "$work/snippet-$n" "$missing" >/dev/null 2>"$work/snippet-$n.err"; then
        echo "$where: the C snippet reports success for a file that is not there" >&2
        status=1
    elif ! grep -q "no-such-file.pcx" "$work/snippet-$n.err"; then
        echo "$where: the C snippet fails without a message naming the file:" >&2
        cat "$work/snippet-$n.err" >&2
        status=1
    fi
    echo "$where: compiles and runs"
done <"$work/lines"
exit $status
