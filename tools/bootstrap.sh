#!/usr/bin/env bash
# Installs the Debian packages Kelvaro builds, tests and makes images with.
# Idempotent: when everything is present it only runs dpkg-query and returns.
# Usage: tools/bootstrap.sh [style] [fuzz]   (the extra groups: `make format-check` and `make lint`;
# `make fuzz`)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev
    libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev
    libblkid-dev libudev-dev libssl-dev
    libcli11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    dosfstools mtools ntfs-3g fdisk e2fsprogs
    xz-utils tzdata
    fonts-liberation libjpeg-turbo-progs
    librsvg2-bin fonts-dejavu-core fonts-dejavu-extra
    dbus-daemon desktop-file-utils appstream-util
    bash-completion dpkg-dev
)
for group in "$@"; do
    case $group in
    style) packages+=(clang-format clang-tidy) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    *) echo "bootstrap: unknown group $group" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "bootstrap: installing ${#missing[@]} Debian packages: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# apt's output is shown only when it fails (sudo asks for the password on the terminal).
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo_cmd[@]}" apt-get update -qq && "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "bootstrap: apt-get failed (its output above)" >&2
    exit 1
fi
echo "bootstrap: installed" >&2
