#!/bin/sh
# check_contents.sh DOC: every link of DOC to one of its own headings (#anchor, as GitHub makes
# them) finds that heading, every second-level heading is listed in the contents, and the first
# section after them is the start for each kind of reader.
set -eu
doc=$1
# GitHub's anchors: lower case, punctuation dropped but - and _, spaces as -.
anchors=$(grep '^#' "$doc" | grep -v '^#include' | sed 's/^#* //' | tr 'A-Z' 'a-z' \
          | sed 's/[^a-z0-9 _-]//g; s/ /-/g')
status=0
for link in $(grep -o '](#[^)]*)' "$doc" | sed 's/^](#//; s/)$//'); do
    echo "$anchors" | grep -qx -- "$link" || { echo "$doc: the link #$link finds no heading" >&2; status=1; }
done
for heading in $(grep '^## ' "$doc" | sed 's/^## //' | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'); do
    [ "$heading" = contents ] && continue
    grep -q "](#$heading)" "$doc" || { echo "$doc: the section #$heading is not in the contents" >&2; status=1; }
done
[ "$(grep '^## ' "$doc" | sed -n 2p)" = "## Start here" ] \
    || { echo "$doc: the section after the contents is not \"Start here\"" >&2; status=1; }
exit $status
