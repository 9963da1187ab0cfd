#!/usr/bin/env bash
# `make package`'s Debian package, made by CPack from this build: its file list, its dependencies
# (found by dpkg-shlibdeps, not listed by hand), and the programs run from the unpacked package.
set -u
build=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v dpkg-shlibdeps >/dev/null; then
    echo "dpkg-dev not installed: package not built (tools/bootstrap.sh installs it)"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/kelvaro_*.deb 2>/dev/null)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no kelvaro_*.deb"; exit 1; }

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/list"
for path in /usr/bin/kelvaro /usr/bin/kelvaro-cli /usr/libexec/kelvaro/kelvaro-preview \
    /usr/share/man/man1/kelvaro.1.gz /usr/share/man/man1/kelvaro-cli.1.gz \
    /usr/share/bash-completion/completions/kelvaro-cli /usr/share/zsh/vendor-completions/_kelvaro-cli \
    /usr/share/applications/org.kelvaro.Kelvaro.desktop /usr/share/metainfo/org.kelvaro.Kelvaro.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/kelvaro.svg /usr/share/icons/hicolor/48x48/apps/kelvaro.png \
    /usr/share/kelvaro/help/index.html; do
    grep -qx "$path" "$work/list" || { echo "FAIL: not in the package: $path"; fail=1; }
done
# Nothing outside /usr, no build or test leftovers.
grep -v '^/usr' "$work/list" | grep -vx '/' && { echo "FAIL: files outside /usr"; fail=1; }
grep -E 'test|bench|\.a$|\.h$' "$work/list" && { echo "FAIL: test, benchmark or build files packaged"; fail=1; }

# Dependencies from the libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libblkid1 libudev1 libqt6widgets6 libqt6dbus6 libjpeg62-turbo libpng16-16; do
    grep -q "\b$lib\b" <<<"$depends" || { echo "FAIL: Depends lacks $lib: $depends"; fail=1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = kelvaro ] || { echo "FAIL: package name"; fail=1; }

# Unpacked, kelvaro-cli runs and finds its preview helper in libexec.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/kelvaro-cli" --version | grep -q "^kelvaro-cli $(dpkg-deb -f "$deb" Version)" ||
    { echo "FAIL: the packaged kelvaro-cli --version"; fail=1; }
xz -dc "$repo/demo/demo-fat32.img.xz" >"$work/fat32.img"
"$work/root/usr/bin/kelvaro-cli" scan -q --json "$work/fat32.img" >"$work/rows" ||
    { echo "FAIL: the packaged kelvaro-cli cannot scan"; fail=1; }
id=$(grep -m1 '"name":"Beach.jpg"' "$work/rows" | grep -o '"entry_id":[0-9]*' | cut -d: -f2)
"$work/root/usr/bin/kelvaro-cli" preview -q --id "c:$id" --out "$work/beach.png" "$work/fat32.img" ||
    { echo "FAIL: the packaged kelvaro-cli cannot preview"; fail=1; }
[ -s "$work/beach.png" ] || { echo "FAIL: no preview written"; fail=1; }

# apt would install it here: every dependency resolves (a simulation, nothing is installed).
apt-get install -s "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; echo "FAIL: apt-get install -s"; fail=1; }

# As root: installed by dpkg into a throwaway root (its dependencies are this machine's, so they
# are not checked there).
if [ "$(id -u)" = 0 ]; then
    r=$work/dpkg-root
    mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers"
    touch "$r/var/lib/dpkg/status" "$r/var/lib/dpkg/available"
    dpkg --root="$r" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log"; echo "FAIL: dpkg -i into a throwaway root"; fail=1; }
    [ -x "$r/usr/bin/kelvaro-cli" ] && dpkg --root="$r" -L kelvaro | grep -qx /usr/bin/kelvaro ||
        { echo "FAIL: dpkg does not list the installed files"; fail=1; }
fi
exit $fail
