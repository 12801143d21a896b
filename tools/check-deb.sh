#!/usr/bin/env bash
# Builds the Debian package (cmake --build BUILD --target package) and holds it to lintian, which
# must report no error and no warning. Then installs it with apt-get (as root), checks the nightly
# timer and service with systemd-analyze verify, reads /etc/default/keepsafe with systemd's own
# parser, backs up the sample tree with the command line of the installed service, restores it with
# the installed /usr/bin/keepsafe, and purges the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "run as root: it installs the package with apt-get" >&2; exit 1; }
tools/install-deps.sh
# dpkg-dev and file: cpack's dpkg-shlibdeps; man-db: lintian's and systemd-analyze's look at the
# manual page; systemd: systemd-analyze, systemctl and the environment file parser.
tools/install-deps.sh lintian dpkg-dev file man-db systemd

work=$(mktemp -d)
trap 'cd /; rm -rf "$work"; apt-get purge -y -qq keepsafe >/dev/null 2>&1 || true' EXIT
unit_dir=/usr/lib/systemd/system
timer=keepsafe-nightly.timer
service=keepsafe-nightly.service

echo "== build the package"
if ! { cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DKEEPSAFE_TESTS=OFF &&
       cmake --build "$work/build" -j"$(nproc)" --target package; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
debs=("$work"/build/keepsafe_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one package, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "${deb##*/}"

echo "== lintian"
rc=0
report=$(lintian --info --display-info --fail-on error,warning "$deb" 2>&1) || rc=$?
report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report" || true)
[ -z "$report" ] || printf '%s\n' "$report"
if [ "$rc" -ne 0 ] || grep -qE '^[EW]: ' <<<"$report"; then
  echo "lintian: errors or warnings (exit code $rc):" >&2
  grep -E '^[EW]: ' <<<"$report" >&2 || true
  exit 1
fi
echo "lintian: no error, no warning"

echo "== install"
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg -s keepsafe | grep -E '^(Version|Depends|Recommends):'
dpkg-query -W -f='${Conffiles}\n' keepsafe | grep -q '^ /etc/default/keepsafe [0-9a-f]\{32\}$' ||
  { echo "/etc/default/keepsafe is not a conffile" >&2; exit 1; }
# Installed, not enabled: the sysop enables the timer.
state=$(systemctl is-enabled "$timer" 2>&1 || true)
[ "$state" = disabled ] || { echo "$timer after install: $state, not disabled" >&2; exit 1; }

echo "== systemd-analyze verify"
if command -v systemd-analyze >/dev/null; then
  rc=0
  verified=$(systemd-analyze verify "$unit_dir/$timer" "$unit_dir/$service" 2>&1) || rc=$?
  if [ "$rc" -ne 0 ] || [ -n "$verified" ]; then
    printf '%s\n' "$verified" >&2
    echo "systemd-analyze verify: exit code $rc" >&2
    exit 1
  fi
  echo "systemd-analyze verify: $timer and $service are clean"
else
  echo "systemd-analyze is not on this machine: the units are not verified"
fi

# An environment file as the service reads it: through systemd's own parser, which the
# environment.d generator shares with EnvironmentFile= (the generator also expands $NAME, and the
# file has no dollar sign). Prints NAME=VALUE, one a line, for the KEEPSAFE_ variables.
systemd_environment() {
  local generator=/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator
  local config="$work/environment-$RANDOM"
  mkdir -p "$config/environment.d"
  cp "$1" "$config/environment.d/keepsafe.conf"
  env -i XDG_CONFIG_HOME="$config" "$generator" | while IFS= read -r line; do
    [[ $line == KEEPSAFE_* ]] || continue
    local name=${line%%=*} value=${line#*=}
    # Written back quoted when it holds a special character: "...", with \ before \ " $ `.
    if [[ $value == \"*\" ]]; then
      value=${value:1:${#value}-2}
      value=$(sed 's/\\\(.\)/\1/g' <<<"$value")
    fi
    printf '%s=%s\n' "$name" "$value"
  done
}

echo "== /etc/default/keepsafe as systemd reads it"
systemd_environment /etc/default/keepsafe
systemd_environment /etc/default/keepsafe | grep -qxF 'KEEPSAFE_DESTINATION=C:\BACKUP\' ||
  { echo "KEEPSAFE_DESTINATION does not reach KeepSafe as C:\\BACKUP\\" >&2; exit 1; }

echo "== back up the sample tree the way the nightly service runs"
tools/make-sample-bbs.sh "$work/bbs" >/dev/null
cp -a "$work/bbs/RG" "$work/before"
# The installed settings, with the BBS and drive C: on the sample tree; the destination is the
# installed file's own line, C:\BACKUP\ in single quotes.
sed -e "s|^KEEPSAFE_BBS_DIR=.*|KEEPSAFE_BBS_DIR=$work/bbs/RG|" \
    -e "s|^KEEPSAFE_DRIVES=.*|KEEPSAFE_DRIVES=C=$work/bbs|" /etc/default/keepsafe >"$work/keepsafe.env"
mapfile -t environment < <(systemd_environment "$work/keepsafe.env")
# The service's ExecStart, each ${NAME} replaced by its value as one argument, as systemd does.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit_dir/$service")
[[ $exec_start != *[\"\'\\]* ]] || { echo "ExecStart quotes or escapes: not read here: $exec_start" >&2; exit 1; }
declare -A values=()
for assignment in "${environment[@]}"; do values[${assignment%%=*}]=${assignment#*=}; done
read -ra words <<<"$exec_start"
command=()
for word in "${words[@]}"; do
  argument=""
  while [[ $word == *'${'*'}'* ]]; do
    argument+=${word%%'${'*}
    word=${word#*'${'}
    argument+=${values[${word%%'}'*}]-}
    word=${word#*'}'}
  done
  command+=("$argument$word")
done
printf 'runs:'; printf ' [%s]' "${command[@]}"; echo
# The environment a system service has: systemd's PATH and the file's variables; no terminal.
rc=0
env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${environment[@]}" \
  "${command[@]}" </dev/null >"$work/journal.txt" 2>&1 || rc=$?
summary=$(tail -n 1 "$work/journal.txt")
echo "$summary"
[ "$rc" -eq 0 ] || { echo "the nightly command ended with exit code $rc" >&2; exit 1; }
[[ $summary == 'KeepSafe: -M1 backup complete: 6 archives, '*'C:\BACKUP\'* ]] ||
  { echo "not the summary line of a complete backup into C:\\BACKUP\\" >&2; exit 1; }
ls "$work/bbs/BACKUP"

echo "== restore with the installed keepsafe"
export KEEPSAFE_DRIVES="C=$work/bbs"
cd "$work/bbs/RG"
find "$work/bbs/RG" -type f ! -name KEEPSAFE.CFG ! -name RENEGADE.DAT -delete
printf '1C:\\BACKUP\\\nA\n' | /usr/bin/keepsafe -RESTORE >/dev/null
diff -r "$work/before" "$work/bbs/RG" --exclude=ELEVEL.DAT
echo "installed keepsafe backed up and restored the sample tree"
cd /

echo "== purge"
# A timer the sysop enabled: the purge takes its link away with the package and its settings.
systemctl enable "$timer" 2>&1
apt-get purge -y -qq keepsafe >/dev/null
for left in /usr/bin/keepsafe /etc/default/keepsafe "$unit_dir/$timer" \
            /etc/systemd/system/timers.target.wants/$timer; do
  if [ -e "$left" ] || [ -L "$left" ]; then
    echo "left after the purge: $left" >&2
    exit 1
  fi
done
echo "purged: the program, its settings and the timer's link are gone"
