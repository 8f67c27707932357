#!/usr/bin/env bash
# Builds the .deb from a build folder, unpacks it into a scratch root (never the real system) and
# checks the installed tree: files in their freedesktop places, metadata valid, program starts.
# Usage: deb_test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail

build_dir=$1
scratch=$2
app_id=io.github.torvessa.Torvessa
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in cpack dpkg-deb dpkg-shlibdeps appstreamcli desktop-file-validate readelf timeout; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root" "$scratch/home/.runtime"
chmod 700 "$scratch/home/.runtime"

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb in $scratch/out" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"

# Control fields. Depends comes from dpkg-shlibdeps, so a missing Qt entry means it read nothing.
dpkg-deb -f "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = torvessa ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = net ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "Torvessa developers <dev@torvessa.invalid>" ] || fail "Maintainer"
depends=", $(field Depends),"
for lib in libqt6core6 libqt6widgets6 libqt6webenginewidgets6 libcurl4 libqt6svg6 libpcre2-16-0 \
    ca-certificates; do
    [[ "$depends" == *", $lib "* || "$depends" == *", $lib,"* ]] || fail "Depends lacks $lib"
done
[[ ", $(field Recommends)," == *", aria2,"* ]] || fail "Recommends lacks aria2"

dpkg -x "$deb" "$scratch/root"
usr=$scratch/root/usr
for f in bin/torvessa lib/torvessa/libtorvessa_browser.so \
         share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
         share/icons/hicolor/48x48/apps/$app_id.png share/icons/hicolor/scalable/apps/$app_id.svg \
         share/doc/torvessa/copyright; do
    [ -f "$usr/$f" ] || fail "missing /usr/$f"
done
[ -x "$usr/bin/torvessa" ] || fail "/usr/bin/torvessa is not executable"

desktop-file-validate "$usr/share/applications/$app_id.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" || fail "metainfo invalid"

# The loader looks only beside the executable and in ../lib/torvessa; the module must load there
# on its own, with no path into the build tree and no undefined symbol.
module=$usr/bin/../lib/torvessa/libtorvessa_browser.so
if [ -f "$module" ]; then
    unresolved=$(env -u LD_LIBRARY_PATH ldd -r "$module" 2>&1 | grep -E 'not found|undefined symbol' || true)
    [ -z "$unresolved" ] || fail "module does not resolve: $unresolved"
    readelf --dyn-syms -W "$module" | grep -q ' TorvessaCreateBrowserBox$' ||
        fail "module lacks its entry point"
fi
for elf in "$usr/bin/torvessa" "$module"; do
    [ -f "$elf" ] || continue
    if readelf -d "$elf" | grep -E 'RPATH|RUNPATH' | grep -qF "$(cd "$build_dir" && pwd)"; then
        fail "$elf still points into the build tree"
    fi
done

# Started for one second only: the default build's services lie under .invalid and its first
# look-up waits 1.2 s, so it is ended before asking anything. It runs in a network namespace of its
# own where one can be had, so that even a look-up started early could not leave the machine.
isolate=()
if unshare -n true 2>/dev/null; then isolate=(unshare -n); fi
set +e
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen HOME="$scratch/home" \
    XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/home/.runtime" \
    timeout 1 "${isolate[@]}" "$usr/bin/torvessa" >"$scratch/run.log" 2>&1
status=$?
set -e
cat "$scratch/run.log"
[ $status -eq 124 ] || fail "installed program ended with status $status before it was stopped"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all packaging checks passed"
