#!/bin/sh
# build_and_unpack.sh CPACK CONFIG PACKAGE_DIR ROOT: builds the .deb into
# PACKAGE_DIR and unpacks it into ROOT, both made anew.
set -eu
cpack=$1 config=$2 package_dir=$3 root=$4
rm -rf "$package_dir" "$root"
"$cpack" --config "$config" -G DEB -B "$package_dir"
set -- "$package_dir"/zemlar_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "no single zemlar_*.deb in $package_dir" >&2; exit 1; }
dpkg-deb -x "$1" "$root"
