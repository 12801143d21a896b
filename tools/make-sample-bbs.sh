#!/usr/bin/env bash
# Creates a small Renegade BBS tree for trying KeepSafe out:
#   <root>/RG               main directory: RENEGADE.DAT, KEEPSAFE.CFG, a few files
#   <root>/RG/MSGS DATA MISC LOGS MENUS   the five other directories
#   <root>/BACKUP           an empty destination
# KEEPSAFE.CFG names the directories as DOS paths on drive C:, which is <root> when KeepSafe runs
# with KEEPSAFE_DRIVES=C=<root>.
set -euo pipefail
root=${1:?usage: make-sample-bbs.sh ROOT}
rm -rf "$root"
mkdir -p "$root/RG"/{MSGS,DATA,MISC,LOGS,MENUS} "$root/BACKUP"
cd "$root/RG"
printf 'C:\\RG\r\nC:\\RG\\MSGS\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\nC:\\RG\\MENUS\r\n' > KEEPSAFE.CFG
head -c 2048 /dev/urandom > RENEGADE.DAT
printf 'Welcome to the sample BBS\r\n' > WELCOME.ANS
printf 'Renegade BBS event batch\r\n' > EVENT.BAT
for area in GENERAL SYSOP FILES; do
  head -c 30000 /dev/urandom > "MSGS/$area.MSG"
  printf '%s area header\r\n' "$area" > "MSGS/$area.HDR"
done
head -c 50000 /dev/urandom > DATA/USERS.DAT
printf 'user index\r\n' > DATA/USERS.IDX
printf 'Sample trivia\r\n' > MISC/TRIVIA.TXT
head -c 4000 /dev/urandom > MISC/LOGO.ANS
printf '10/01/26 Sysop logged on\r\n' > LOGS/Sysop.log
printf 'caller log\r\n' > LOGS/CALLERS.LOG
for m in MAIN MSG FILE SYSOP; do printf 'menu %s\r\n' "$m" > "MENUS/$m.MNU"; done
echo "Sample BBS tree made in $root"
