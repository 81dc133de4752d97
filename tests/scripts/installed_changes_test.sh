#!/usr/bin/env bash
# installed_changes (scripts/common.sh) over apt-get's simulated
# installations as apt-get prints them: which installed packages each would
# upgrade, downgrade or remove. need_packages installs on the real system
# only when this prints nothing.
set -euo pipefail
source scripts/common.sh

# Each case: a name, the simulation's lines (\n between them), and the
# changes expected (\n between them; empty: none).
inst_new='Inst wine32:i386 (8.0~repack-4 Debian:12.12/oldstable [i386])\nConf wine32:i386 (8.0~repack-4 Debian:12.12/oldstable [i386])'
inst_upgrade='Inst libc6 [2.36-9+deb12u7] (2.36-9+deb12u13 Debian-Security:12/oldstable-security [amd64]) []\nInst libc6:i386 (2.36-9+deb12u13 Debian-Security:12/oldstable-security [i386])\nConf libc6 (2.36-9+deb12u13 Debian-Security:12/oldstable-security [amd64])'
cases=(
    "nothing to do|NOTE: This is only a simulation!\n0 upgraded, 0 newly installed, 0 to remove and 3 not upgraded.|"
    "new packages only|Reading package lists...\n$inst_new\n1 newly installed|"
    "an installed twin pulled up|$inst_new\n$inst_upgrade|upgrade libc6 2.36-9+deb12u7 2.36-9+deb12u13"
    "an installed package downgraded|Inst perl [5.36.0-7+deb12u4] (5.36.0-7+deb12u1 Debian:12.12/oldstable [amd64])|upgrade perl 5.36.0-7+deb12u4 5.36.0-7+deb12u1"
    "a removal|Remv foo-legacy [1.2-3]\nInst foo (2.0-1 Debian:12.12/oldstable [amd64])|remove foo-legacy"
    "several at once|Inst util-linux [2.38.1-5+deb12u1] (2.38.1-5+deb12u4 Debian-Security:12/oldstable-security [amd64])\nRemv bar [1]\nInst new (1 x [all])|upgrade util-linux 2.38.1-5+deb12u1 2.38.1-5+deb12u4\nremove bar"
)
failures=0
for case in "${cases[@]}"; do
    IFS='|' read -r name simulation expected <<<"$case"
    got=$(printf '%b\n' "$simulation" | installed_changes)
    expected=$(printf '%b' "$expected")
    if [ "$got" != "$expected" ]; then
        echo "installed_changes, $name: got '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ] || exit 1
echo "installed_changes: ${#cases[@]} simulated installations read right"
