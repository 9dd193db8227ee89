#!/usr/bin/env bash
# check_layers_test.sh CHECK_LAYERS CXX AR
#
# The layer check on a small tree: clean, it passes; with one climb of
# each kind planted (either include form, a relative climb, msgbase/
# reaching platform/ past fileio/, tools/, bench/, fuzz/, a folder without
# a rule, a call to a layer above), it names every one of them and fails.
set -euo pipefail
check=$1 cxx=$2 ar=$3
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"

mkdir -p src/platform src/errors src/fileio src/msgbase src/journal src/run tools bench \
  fuzz tests/support build
for layer in platform errors fileio msgbase journal run; do
  echo '#pragma once' >"src/$layer/$layer.h"
done
echo '#pragma once' >tools/sample.h
echo '#pragma once' >tests/support/helper.h
# What the rules allow: a layer's own header in either form, those below,
# the system's headers, and fuzz/ reaching everything it may.
printf '#include "platform.h"\n#include <string>\n' >src/platform/a.cc
printf '#include "errors/errors.h"\n#include <platform/platform.h>\n' \
  >src/fileio/a.cc
printf '#include "run/run.h"\n#include "journal/journal.h"\n' >src/run/a.cc
printf '#include "msgbase/msgbase.h"\n' >src/journal/a.cc
printf '#include "sample.h"\n#include <vector>\n' >tools/a.cc
printf '#include "sample.h"\n' >bench/a.cc
printf '#include "run/run.h"\n#include "support/helper.h"\n#include "sample.h"\n' \
  >fuzz/a.cc

fail() {
  echo "$1" >&2
  exit 1
}

"$check" . >out 2>&1 || fail "a clean tree failed: $(cat out)"
[ ! -s out ] || fail "a clean tree printed: $(cat out)"

printf '#include <run/run.h>\n' >src/fileio/b.cc
printf '#include "../msgbase/msgbase.h"\n' >src/errors/b.h
printf '#  include   "fileio/fileio.h"\n' >src/platform/b.cc
printf '#include "platform/platform.h"\n' >tools/b.cc
printf '#include "run/run.h"\n' >src/journal/b.cc
printf '#include "fileio/fileio.h"\n#include "platform/platform.h"\n' \
  >src/msgbase/b.cc
printf '#include "support/helper.h"\n' >bench/b.cc
printf '#include "../bench/b.h"\n' >fuzz/b.cc
echo '#pragma once' >bench/b.h
mkdir src/extra
echo >src/extra/c.cc
if "$check" . >out 2>&1; then fail "planted climbs passed"; fi
want="bench/b.cc:1: bench must not include support/helper.h (tests)
fuzz/b.cc:1: fuzz must not include ../bench/b.h (bench)
src/errors/b.h:1: src/errors must not include ../msgbase/msgbase.h (src/msgbase)
src/extra/c.cc: folder src/extra has no layer rule
src/fileio/b.cc:1: src/fileio must not include run/run.h (src/run)
src/journal/b.cc:1: src/journal must not include run/run.h (src/run)
src/msgbase/b.cc:2: src/msgbase must not include platform/platform.h (src/platform)
src/platform/b.cc:1: src/platform must not include fileio/fileio.h (src/fileio)
tools/b.cc:1: tools must not include platform/platform.h (src/platform)"
[ "$(sort out)" = "$want" ] || fail "the check said:
$(cat out)
instead of:
$want"
rm src/fileio/b.cc src/journal/b.cc src/msgbase/b.cc src/errors/b.h src/platform/b.cc tools/b.cc bench/b.cc \
  fuzz/b.cc
rm -r src/extra

# The libraries: errors calls what only run defines; an inline function
# that several layers define, and a call down, are no climb.
object() { # name, code
  printf '%s\n' "$2" | "$cxx" -x c++ -c - -o "build/$1.o"
}
object platform 'int down() { return 1; }'
object errors 'int up(); int down(); inline int both() { return 2; }
int errors() { return up() + down() + both(); }'
object fileio 'int fileio() { return 0; }'
object msgbase 'int msgbase() { return 0; }'
object journal 'int msgbase(); int journal() { return msgbase(); }'
object run 'inline int both() { return 2; } int up() { return both(); }'
for layer in platform errors fileio msgbase journal run; do
  "$ar" rcs "build/libbadmark_$layer.a" "build/$layer.o"
done
if "$check" . build >out 2>&1; then fail "a call up passed"; fi
want="build/libbadmark_errors.a: src/errors uses what only src/run defines:
  up()"
[ "$(cat out)" = "$want" ] || fail "the check said:
$(cat out)
instead of:
$want"

object errors 'int down(); int errors() { return down(); }'
"$ar" rcs "build/libbadmark_errors.a" build/errors.o
"$check" . build >out 2>&1 || fail "calls down failed: $(cat out)"
