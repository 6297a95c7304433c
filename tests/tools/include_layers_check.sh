#!/usr/bin/env bash
# tools/check-include-layers on a small tree: it passes an include that
# points down and fails one that points up, one between two folders of the
# same layer, and a file in no folder of the table.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"

mkdir -p src/Base src/Model src/Model/Views src/Other/Views src/App
cat > README.md <<'TABLE'
# A tree

## Where things are

| layer | folder | what lives there |
|---|---|---|
| 1 | `src/Base/` | below everything |
| 2 | `src/Model/` | the model |
| 3 | `src/Model/Views/` | its views |
| 3 | `src/Other/Views/` | other views |
| 4 | `src/App/` | the shell |
| — | `tests/` | not checked |

## After the table

| 9 | `src/Base/` | a row outside the table's section |
TABLE
echo '#pragma once' > src/Base/Base.h
printf '#pragma once\n#include "Base/Base.h"\n' > src/Model/Model.h
printf '#include "Model/Model.h"\n#include "Model/Views/View.h"\n#include <vector>\n#include "Generated.moc"\n' > src/Model/Views/View.cpp
echo '#pragma once' > src/Model/Views/View.h
echo '#pragma once' > src/Other/Views/Other.h
printf '#include "Model/Views/View.h"\n#include "Other/Views/Other.h"\n' > src/App/main.cpp

fail() { echo "FAIL: $*"; exit 1; }

"$check" "$tree" > out.txt || fail "a tree whose includes point down was refused: $(cat out.txt)"

# Upward: the model includes a view.
printf '#pragma once\n#include "Base/Base.h"\n#include "Model/Views/View.h"\n' > src/Model/Model.h
if "$check" "$tree" > out.txt; then fail "an upward include passed"; fi
grep -q '^src/Model/Model.h:3: ' out.txt || fail "the upward include is not named: $(cat out.txt)"
printf '#pragma once\n#include "Base/Base.h"\n' > src/Model/Model.h

# Sideways: one view folder includes the other, on the same layer.
printf '#include "Model/Model.h"\n#include "Other/Views/Other.h"\n' > src/Model/Views/View.cpp
if "$check" "$tree" > out.txt; then fail "an include between two folders of one layer passed"; fi
grep -q '^src/Model/Views/View.cpp:2: ' out.txt || fail "the sideways include is not named: $(cat out.txt)"
printf '#include "Model/Model.h"\n' > src/Model/Views/View.cpp

# Relative includes are followed too.
printf '#pragma once\n#include "../Model/Views/View.h"\n' > src/Base/Base.h
if "$check" "$tree" > out.txt; then fail "an upward relative include passed"; fi
echo '#pragma once' > src/Base/Base.h

# A folder the table does not know.
mkdir -p src/Stray && echo '#pragma once' > src/Stray/Stray.h
if "$check" "$tree" > out.txt; then fail "a file outside the table's folders passed"; fi
grep -q '^src/Stray/Stray.h: in no folder' out.txt || fail "the stray file is not named: $(cat out.txt)"
rm -r src/Stray

"$check" "$tree" > out.txt || fail "the mended tree was refused: $(cat out.txt)"
echo "PASS"
