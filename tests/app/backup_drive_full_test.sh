#!/usr/bin/env bash
# backup_drive_full_test.sh SOURCE_DIR BUILD_DIR DATABASE
# The real Quorvelline.exe /compact with drive D: on a tmpfs too small for every backup: no
# database is replaced without a whole backup equal to it, the databases whose backup has no
# room are left byte for byte as they were and their lines in the run record say why, and the
# run ends with status 1.
# Wine gets a prefix of its own (in BUILD_DIR/backup-drive-full), so that the other tests' D:
# stays as it is. Mounting needs root: elsewhere the test is skipped.
set -euo pipefail
src=$1 build=$2 database=$3
here="$build/backup-drive-full"
drive_d="$here/drive_d"
mkdir -p "$drive_d"
mountpoint -q "$drive_d" && umount "$drive_d"
if ! mount -t tmpfs -o size=800k tmpfs "$drive_d" 2>/dev/null; then
  echo "backup_drive_full_test: cannot mount a tmpfs here (needs root), skipped"
  exit 77
fi
trap 'umount "$drive_d" 2>/dev/null || true' EXIT

# The program folder on C: of the prefix, the databases on E:.
"$src/cmake/wine-run.sh" "$here" cmd /c exit 0 >/dev/null 2>&1 || true
program="$here/wineprefix/drive_c/qv-program"
web="$here/drive_e/web"
rm -rf "$program" "$web"
mkdir -p "$program" "$web"
cp "$build/bin/Quorvelline.exe" "$build/bin/iisreset.exe" "$program/"
names=(a.mdb b.mdb c.mdb d.mdb)
for name in "${names[@]}"; do cp "$database" "$web/$name"; chmod u+w "$web/$name"; done
# The list file as a scan writes it: one record per database, every byte XORed with 0x5A.
python3 - "$program/MdbFile.db" "${names[@]}" <<'EOF'
import sys
records = b"".join(
    b"2027-01-01\t%s\t294912\t2027-01-01 00:00:00\tE:\\web\\%s\r\n" % (n.encode(), n.encode()) for n in sys.argv[2:])
open(sys.argv[1], "wb").write(bytes(b ^ 0x5A for b in records))
EOF

set +e
"$src/cmake/wine-run.sh" "$here" 'C:\qv-program\Quorvelline.exe' /compact >"$here/output.txt" 2>&1
status=$?
set -e
fail() { echo "backup_drive_full_test: $*"; iconv -f GBK -t UTF-8 "$here/output.txt" || true; exit 1; }
[ "$status" = 1 ] || fail "exit status $status, not 1"

run=$(ls -d "$drive_d"/vyn_mdb_backup/*/ | head -n 1)
[ -n "$run" ] || fail "no run folder"
record=$(iconv -f GBK -t UTF-8 "$run/Quorvelline-run.txt")
replaced=0 refused=0
for name in "${names[@]}"; do
  backup="$run/web_$name"
  if cmp -s "$web/$name" "$database"; then
    # Left as it was: its record line says there was no room for its backup.
    line=$(grep -P "^\d+\t$name\t" <<<"$record" | tail -n 1)
    grep -q "备份盘空间不足" <<<"$line" || fail "$name left as it was without saying why: $line"
    [ ! -e "$backup" ] || cmp -s "$backup" "$database" || fail "$name has a backup that is not the database"
    refused=$((refused + 1))
  else
    # Replaced: only with a whole backup equal to the database before.
    cmp -s "$backup" "$database" || fail "$name was replaced without a whole backup"
    replaced=$((replaced + 1))
  fi
done
[ "$replaced" -ge 1 ] && [ "$refused" -ge 1 ] || fail "replaced $replaced, refused $refused: the drive should fit some"
# No unproven copy stays on the backup drive.
if ls "$run" | grep -q '\.copying-'; then fail "an unproven backup was left: $(ls "$run")"; fi
echo "backup_drive_full_test: $replaced replaced with their backups, $refused left as they were"
