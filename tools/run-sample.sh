#!/usr/bin/env bash
# Builds KeepSafe, makes a sample BBS tree, backs it up with -M1, removes the tree's files and
# restores them with -RESTORE, then compares the tree with the copy taken before.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DKEEPSAFE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target keepsafe
keepsafe=$PWD/build/keepsafe
root=$PWD/sample-bbs
tools/make-sample-bbs.sh "$root"
export KEEPSAFE_DRIVES="C=$root"
rm -rf "$root.before" && cp -a "$root/RG" "$root.before"

cd "$root/RG"
echo "== keepsafe -M1 C:\\BACKUP\\   (about 10 seconds of start-up and closing pauses)"
"$keepsafe" -M1 'C:\BACKUP\'
printf '\n'
echo "== archives in $root/BACKUP:"
ls -l "$root/BACKUP"

echo "== removing the tree's files (all but KEEPSAFE.CFG and RENEGADE.DAT)"
find "$root/RG" -type f ! -name KEEPSAFE.CFG ! -name RENEGADE.DAT -delete

echo "== keepsafe -RESTORE: key 1, the path C:\\BACKUP\\, then 'A' (overwrite all) for the archiver"
printf '1C:\\BACKUP\\\nA\n' | "$keepsafe" -RESTORE
printf '\n\n\n'  # the last box stays on the screen: go below it
if diff -r "$root.before" "$root/RG" --exclude=ELEVEL.DAT; then
  echo "== restored tree matches the tree before the backup (ELEVEL.DAT holds: $(cat "$root/RG/ELEVEL.DAT"))"
else
  echo "== restored tree differs from the tree before the backup" >&2
  exit 1
fi
