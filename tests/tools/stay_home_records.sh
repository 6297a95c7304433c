#!/usr/bin/env bash
# The records of the stay-home guard (tests/tools/stay_home.cpp), one file per
# test named after it: `clear FOLDER` empties the folder before the tests run,
# `check FOLDER` fails, naming each test and what it reached, when any test
# looked up a name or reached an address beyond loopback.
set -u
folder="$2"
case "$1" in
clear)
    rm -rf "$folder" && mkdir -p "$folder"
    ;;
check)
    status=0
    for record in "$folder"/*; do
        [ -s "$record" ] || continue
        echo "FAIL: $(basename "$record") reached beyond loopback:"
        sed 's/^/    /' "$record"
        status=1
    done
    [ $status -eq 0 ] && echo "every test stayed on loopback"
    exit $status
    ;;
*)
    echo "usage: $0 clear|check FOLDER" >&2
    exit 2
    ;;
esac
