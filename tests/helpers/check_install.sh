#!/usr/bin/env bash
# cmake --install into a new prefix, then both programs started from there, the shared-library
# one on the prefix's libquorvale_core and not the build tree's.
# Usage: check_install.sh CMAKE BUILD_DIR LIBDIR BINDIR INCLUDEDIR (the last three relative to the prefix)
set -u
cmake=$1 build=$2 libdir=$3 bindir=$4 incdir=$5
prefix=$(mktemp -d /tmp/qv_install_XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 \
  || { cat "$prefix/install.log"; fail "cmake --install: exit status $?"; }
(cd "$prefix" && find . ! -name install.log -type f -o -type l | sort)

for f in "$bindir/quorvale-lite" "$bindir/quorvale-lite-shared" "$libdir/libquorvale_core.so.1.0" \
         "$incdir/Core_Quorvale_DLL.h"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ "$(readlink "$prefix/$libdir/libquorvale_core.so.1")" = libquorvale_core.so.1.0 ] \
  || fail "libquorvale_core.so.1 does not name libquorvale_core.so.1.0"
[ "$(readlink "$prefix/$libdir/libquorvale_core.so")" = libquorvale_core.so.1 ] \
  || fail "libquorvale_core.so does not name libquorvale_core.so.1"
soname=$(readelf -d "$prefix/$libdir/libquorvale_core.so.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libquorvale_core.so.1 ] || fail "SONAME '$soname', libquorvale_core.so.1 expected"

# The library the shared-library program loads, with nothing in the environment to find it.
lib=$(env -u LD_LIBRARY_PATH ldd "$prefix/$bindir/quorvale-lite-shared" | sed -n 's/^[ \t]*libquorvale_core\.so\.1 => \([^ ]*\) .*/\1/p')
[ -n "$lib" ] && [ "$(readlink -f "$lib")" = "$(readlink -f "$prefix/$libdir/libquorvale_core.so.1")" ] \
  || fail "quorvale-lite-shared loads '$lib', not the prefix's $libdir/libquorvale_core.so.1"

for p in quorvale-lite quorvale-lite-shared; do
  out=$(cd "$prefix" && env -u LD_LIBRARY_PATH QUORVALE_CONFIG_DIR="$prefix/cfg" "$prefix/$bindir/$p" --help 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || { echo "$out"; fail "installed $p --help: exit status $rc"; }
  grep -q "Usage:" <<<"$out" || { echo "$out"; fail "installed $p --help: no usage text"; }
  echo "ok: $prefix/$bindir/$p --help"
done
echo PASS
