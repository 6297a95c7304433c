#!/usr/bin/env bash
# tools/check-include-layers on a small tree of two layers, for one way of
# writing an include that the check must still read:
#   angle-brackets  an include written as #include <Folder/Header.h>
#   space-in-name   a source file whose name holds a space
# Each case passes the tree while its include points down and fails it, naming
# the line, once the include points up.
# Usage: include_layers_case.sh <check> <case>
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"

mkdir -p src/Platform src/Session
cat > README.md <<'TABLE'
## Where things are

| layer | folder | what lives there |
|---|---|---|
| 1 | `src/Platform/` | below everything |
| 2 | `src/Session/` | the session |
TABLE
echo '#pragma once' > src/Platform/Text.h
echo '#pragma once' > src/Session/HouseSession.h

fail() { echo "FAIL: $*"; exit 1; }
case $2 in
angle-brackets)
    printf '#include <vector>\n#include <Platform/Text.h>\n' > src/Session/HouseSession.cpp
    below='#include <Platform/Text.h>'
    above='#include <Session/HouseSession.h>'
    file='src/Platform/Text.cpp' ;;
space-in-name)
    printf '#include "Platform/Text.h"\n' > 'src/Session/House Session.cpp'
    below='#include "Platform/Text.h"'
    above='#include "Session/HouseSession.h"'
    file='src/Platform/Text Folding.cpp' ;;
*) echo "unknown case $2" >&2; exit 2 ;;
esac

printf '#include <QString>\n%s\n' "$below" > "$file"
"$check" "$tree" > out.txt 2>&1 || fail "an include pointing down was refused: $(cat out.txt)"

printf '#include <QString>\n%s\n' "$above" > "$file"
if "$check" "$tree" > out.txt 2>&1; then fail "the upward include in $file passed: $(cat out.txt)"; fi
grep -qF "$file:2: includes Session/HouseSession.h:" out.txt || fail "the upward include is not named: $(cat out.txt)"
echo "PASS"
