#!/bin/sh
# Writes the notices of the Windows zip to OUT: the licence of badmark and
# of every component linked statically into badmark.exe (nlohmann-json,
# the mingw-w64 runtime and winpthreads, GCC's runtime libraries), taken
# from the copyright files of the Debian packages the build used, so that
# they are those of the very versions linked. A file missing is an error.
#   tools/windows-notices.sh LICENSE OUT
set -eu
license=$1
out=$2
doc=/usr/share/doc

# The Files paragraphs of a machine-readable copyright FILE whose first
# Files line matches the regular expression WANT, then every stand-alone
# License paragraph that they name.
dep5() {
  awk -v want="$2" '
    BEGIN { RS = ""; ORS = "\n\n" }
    /^Files:/ {
      first = $0; sub(/\n.*/, "", first); sub(/^Files: */, "", first)
      if (first !~ want) next
      print
      if (match($0, /\nLicense: [^\n]*/)) {
        names = substr($0, RSTART + 10, RLENGTH - 10)
        n = split(names, parts, / (and|or) /)
        for (i = 1; i <= n; i++) named[parts[i]] = 1
      }
      next
    }
    /^License:/ {
      name = $0; sub(/\n.*/, "", name); sub(/^License: */, "", name)
      licences[++count] = $0; licenceName[count] = name
    }
    END {
      for (i = 1; i <= count; i++) if (licenceName[i] in named) print licences[i]
    }' "$1"
}

section() {
  printf '%s\n%s\n\n' "$1" "$(printf '%s' "$1" | tr -c '\n' '=')"
}

for f in "$license" "$doc/nlohmann-json3-dev/copyright" \
  "$doc/mingw-w64-x86-64-dev/copyright" "$doc/gcc-mingw-w64-base/copyright" \
  /usr/share/common-licenses/GPL-3; do
  [ -r "$f" ] || { echo "$0: cannot read $f" >&2; exit 1; }
done

{
  echo "badmark.exe holds badmark and, linked into it, the components below."
  echo "Each is named with its copyright and its licence, as the Debian"
  echo "packages it was built from give them."
  echo
  section "badmark"
  cat "$license"
  echo
  section "nlohmann-json (JSON for Modern C++)"
  dep5 "$doc/nlohmann-json3-dev/copyright" '^(\*|include/)'
  section "mingw-w64 runtime and winpthreads"
  dep5 "$doc/mingw-w64-x86-64-dev/copyright" \
    '^(\*|mingw-w64-crt/|mingw-w64-libraries/winpthreads/(\*|include/|src/))'
  section "GCC runtime libraries (libgcc, libstdc++)"
  sed -n '/^GCC is Copyright/,/^version\.$/p' "$doc/gcc-mingw-w64-base/copyright"
  echo
  sed -n '/^The following runtime libraries are licensed/,/^ - libvtv$/p' \
    "$doc/gcc-mingw-w64-base/copyright"
  echo
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' \
    "$doc/gcc-mingw-w64-base/copyright"
  echo
  section "GNU General Public License, version 3"
  cat /usr/share/common-licenses/GPL-3
} >"$out.tmp"
mv "$out.tmp" "$out"
