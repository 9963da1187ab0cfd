#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the programs, the help, the desktop entry, the metainfo
# and the icons land where a desktop finds them, and the entry and metainfo validate.
set -euo pipefail
build=$1
app_id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
need() {
    if [ ! -e "$prefix/$1" ]; then
        echo "missing after install: $1" >&2
        fail=1
    fi
}
need bin/kelvaro
need bin/kelvaro-cli
need libexec/kelvaro/kelvaro-preview
need share/man/man1/kelvaro.1.gz
need share/man/man1/kelvaro-cli.1.gz
need share/bash-completion/completions/kelvaro-cli
need share/zsh/site-functions/_kelvaro-cli
need share/kelvaro/help/index.html
need share/kelvaro/help/style.css
need "share/applications/$app_id.desktop"
need "share/metainfo/$app_id.metainfo.xml"
need share/icons/hicolor/scalable/apps/kelvaro.svg
for size in 16 22 24 32 48 64 128 256; do
    need "share/icons/hicolor/${size}x${size}/apps/kelvaro.png"
done

desktop="$prefix/share/applications/$app_id.desktop"
for want in 'Exec=kelvaro %F' 'Icon=kelvaro' 'Categories=System;Filesystem;Qt;' 'MimeType=application/x-raw-disk-image;'; do
    if ! grep -q "^$want" "$desktop"; then
        echo "desktop entry lacks: $want" >&2
        fail=1
    fi
done
for word in undelete recover deleted FAT NTFS; do
    grep -q "^Keywords=.*\b$word;" "$desktop" || { echo "desktop entry lacks keyword $word" >&2; fail=1; }
done

# The manual pages format without a warning, and the installed kelvaro-cli finds its preview
# helper in libexec.
for page in kelvaro kelvaro-cli; do
    if command -v groff >/dev/null; then
        warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] || { echo "man page $page: $warnings" >&2; fail=1; }
    fi
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1 .*Kelvaro [0-9]" ||
        { echo "man page $page: no version in its title line" >&2; fail=1; }
done
"$prefix/bin/kelvaro-cli" preview --id c:1 --out "$prefix/x.png" "$prefix/no-such.img" 2>"$prefix/err" || true
grep -q "preview program" "$prefix/err" && { echo "installed kelvaro-cli does not find kelvaro-preview" >&2; fail=1; }

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail=1
else
    echo "desktop-file-validate not installed: entry not validated"
fi
if command -v appstream-util >/dev/null; then
    appstream-util validate-relax --nonet "$prefix/share/metainfo/$app_id.metainfo.xml" || fail=1
else
    echo "appstream-util not installed: metainfo not validated"
fi
exit $fail
