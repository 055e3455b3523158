#!/usr/bin/env bash
# Builds VELKO, writes a small format-0 backup set of two floppy disks with
# mkset, the first as a D88 image (disks/disk1.d88), the second as a flux
# dump of the floppy (disks/disk2.scp: two revolutions, 3 % jitter, one
# sector that read wrong in the first revolution), and restores it
# with the default machine in build/demo: C: is that folder, E: a floppy
# drive over its disks/ folder with the auto changer, so no disk has to be
# changed by hand. In a terminal the restore runs on the
# PC-98 screen drawn in the terminal (each archiver run is held for a moment
# so that its lines can be read); without one, the transcript of the
# headless run is printed, with the panel at every file the restore asks
# about. Ends by listing the restored files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/bootstrap.sh"
bash "$top/scripts/build.sh" "$top/build/release" -DCMAKE_BUILD_TYPE=Release
bin="$top/build/release"
if [ ! -x "$bin/velko-lha" ]; then
  echo "demo: velko-lha (the machine's LHA) was not built, so there is nothing to extract with." >&2
  exit 1
fi

demo="$top/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
manifest=$(mktemp)
trap 'rm -f "$manifest"' EXIT

# The set: disk 1 holds the list and archives 1 and 2, disk 2 archives 3
# and 4. ソフト and 表 hold the byte 5Ch ("\") inside their Shift-JIS
# characters, which must not split the path.
cat >"$manifest" <<'EOF'
format = 0
date = 1996-03-15
time = 23:15:02

[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
image = "scp"

[[file]]
path = 'C:\文書\メモ.TXT'
sjis_text = "VELKO のデモです。\r\nこのファイルはフロッピーディスクから戻されました。\r\n"
archive = 1
[[file]]
path = 'C:\文書\予定表.TXT'
sjis_text = "3月15日  バックアップ\r\n3月16日  リストア\r\n"
archive = 1
date = 1996-03-16
time = 09:30:00
[[file]]
path = 'C:\README.TXT'
text = "Restored by VELKO from a KOLMA format-0 backup set.\r\n"
archive = 2
attr = 0x21
[[file]]
path = 'C:\ソフト\表.TXT'
sjis_text = "名前    数量\r\nりんご     3\r\nみかん    12\r\n"
archive = 3
disk = 2
lzh = "lh5"
[[file]]
path = 'C:\ソフト\DATA.BIN'
size = 40000
pattern = "KOLMA backup data "
archive = 3
disk = 2
lzh = "lh5"
[[file]]
path = 'C:\写真\旅行.PIC'
size = 12000
archive = 4
disk = 2
lzh = "lh6"
EOF
"$bin/mkset" --image d88 --revs 2 --jitter 3 --weak 'disk2:BU000003.LZH@100' "$manifest" "$demo/disks"

# The default machine: no machine file anywhere (not even a user's own).
unset VELKO_MACHINE VELKO_KEYS VELKO_TRANSCRIPT VELKO_DISPLAY
export XDG_CONFIG_HOME="$demo/.no-config"
case "$(locale charmap 2>/dev/null)" in
  UTF-8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

echo
echo "The disks in build/demo/disks: disk1.d88, a D88 image; disk2.scp, a flux dump of the floppy"
echo "(SuperCard Pro, two revolutions, one sector weak: it read right only in the second):"
(cd "$demo/disks" && for f in *; do printf '  %-10s %8s bytes\n' "$f" "$(stat -c %s "$f")"; done)
echo "Restoring them into build/demo (C:) ..."
status=0
if [ -t 0 ] && [ -t 1 ]; then
  # The machine's LHA, held for a moment after each run so that its lines
  # stay on the screen long enough to be read.
  pace="$demo/.pace-lha"
  printf '#!/bin/sh\n"%s" "$@"\nstatus=$?\nsleep 1.5\nexit $status\n' "$bin/velko-lha" >"$pace"
  chmod +x "$pace"
  (cd "$demo" && VELKO_LHA="$pace" "$bin/velko") || status=$?
  rm -f "$pace"
else
  # Headless: the restore asks about every file (/Q1) and the key script
  # answers RET, so the transcript shows the panel and its counters as the
  # restore goes on.
  (cd "$demo" && VELKO_DISPLAY=headless VELKO_KEYS="RET RET RET RET RET RET" "$bin/velko" /Q1) ||
    status=$?
fi
rmdir "$demo/.no-config" 2>/dev/null || true
echo
echo "VELKO ended with status $status. The files restored from the D88 image and the flux dump (last"
echo "write, DOS attributes, size):"
(
  cd "$demo"
  find . -path ./disks -prune -o -type f -print | sed 's|^\./||' | sort | while IFS= read -r f; do
    attr=$(getfattr --only-values -n user.DOSATTRIB "$f" 2>/dev/null | tr -d '\0') || attr=
    printf '%s  %-4s  %6s  %s\n' "$(date -r "$f" '+%Y-%m-%d %H:%M:%S')" "${attr:--}" \
      "$(stat -c %s "$f")" "$f"
  done
)
if [ -f "$demo/文書/メモ.TXT" ]; then
  echo
  echo "文書/メモ.TXT (Shift-JIS, shown in UTF-8):"
  iconv -f CP932 -t UTF-8 "$demo/文書/メモ.TXT" | tr -d '\r'
fi
exit "$status"
