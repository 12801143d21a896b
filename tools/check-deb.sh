#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get (as root), backs up and restores the sample
# tree with the installed /usr/bin/keepsafe, and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "run as root: it installs the package with apt-get" >&2; exit 1; }
tools/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"; apt-get remove -y -qq keepsafe >/dev/null 2>&1 || true' EXIT
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKEEPSAFE_TESTS=OFF >/dev/null
cmake --build "$work/build" -j"$(nproc)" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
apt-get install -y -qq "$work"/build/keepsafe_*.deb >/dev/null
dpkg -s keepsafe | grep -E '^(Version|Depends):'
tools/make-sample-bbs.sh "$work/bbs" >/dev/null
cp -a "$work/bbs/RG" "$work/before"
export KEEPSAFE_DRIVES="C=$work/bbs"
cd "$work/bbs/RG"
/usr/bin/keepsafe -M1 'C:\BACKUP\' </dev/null >/dev/null
ls "$work/bbs/BACKUP"
find "$work/bbs/RG" -type f ! -name KEEPSAFE.CFG ! -name RENEGADE.DAT -delete
printf '1C:\\BACKUP\\\nA\n' | /usr/bin/keepsafe -RESTORE >/dev/null
diff -r "$work/before" "$work/bbs/RG" --exclude=ELEVEL.DAT
echo "installed keepsafe backed up and restored the sample tree"
