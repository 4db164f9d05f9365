#!/bin/sh
# Builds the fuzz targets with clang and runs each for a few seconds (FUZZ_SECONDS,
# default 5) from small seed corpora: the database loader, the reports on what it loads,
# FAT media (seed images made with mkfs.fat and mtools when they are installed), ISO 9660
# media (seed images made with genisoimage when it is installed), the configuration file,
# host names on directory drives and the archive readers (ARC, ZIP, LZH, ARJ, ZOO, and
# the programs that carry ZIP, LZH or ARJ archives).
# FUZZ_TARGETS picks some of them. Exit status non-zero on a finding.
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$src/build-fuzz}
seconds=${FUZZ_SECONDS:-5}
targets=${FUZZ_TARGETS:-fuzz_load fuzz_reports fuzz_fat fuzz_iso fuzz_config fuzz_hostname fuzz_arc fuzz_zoo fuzz_arj fuzz_zip fuzz_lzh fuzz_sfx}

cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DDISKLORE_FUZZ=ON \
  -DDISKLORE_TESTS=OFF -DDISKLORE_SANITIZE=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j"$(nproc)" >/dev/null

# Seeds: an empty database, one disk with a file, and a release-1 file; the one disk
# in the wide form too, and one whose disk counts take it there.
seed_load() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
def wide(file_count):
    db = b"DISKLORE\nW3.38\n" + struct.pack("<HHHIII", 0xFFFF, 0xFFFF, 0xFFFF, 1, 2, 2)
    db += b"ONE        " + struct.pack("<IIIIH", 0, 0, file_count, 1, 0) + b"N"
    db += struct.pack("<I", 0) + b"Root\n" + struct.pack("<I", 0) + b"\\SUB\n"
    db += b"PACK".ljust(9, b"\0") + b"ARC\0" + struct.pack("<HHIII", 0, 0, 0, 0, 1) + b"Chi\nCcat\n"
    db += b"IN".ljust(9, b"\0") + b"DOC\0" + struct.pack("<HHIII", 0, 0, 0, 0x80000000, 0) + b"  "
    return db
open(sys.argv[1] + "/wide", "wb").write(wide(1))
open(sys.argv[1] + "/wide_counts", "wb").write(wide(70000))
PY
  printf 'DISKLORE\n3.38\n\000\000\001\000\000\000\000\000Root\n' >"$1/empty"
  printf 'DISKLORE\n3.38\n\001\000\002\000\002\000ONE        \000\000\000\000\000\000\000\000\001\000\001\000\000\000N\000\000Root\n\000\000\\SUB\nPACK\000\000\000\000\000ARC\000\000\000\000\000\000\000\000\000\000\000\001\000Chi\nCcat\nIN\000\000\000\000\000\000\000DOC\000\000\000\000\000\000\000\000\000\000\200\000\000  ' >"$1/small"
  printf 'DISKLORE\n1.10\n\001\000\001\000\001\000OLD        \000\000\000\000\000\000\000\000\001\000\000\000\000\000?\000\000Root\nX\000\000\000\000\000\000\000\000TXT\000\000\000\000\000\000\000\000\000\000\000\000\000Cc\n' >"$1/release1"
}

# Seed for the reports besides the loader's: two disks, one with a subdirectory, an
# archive there with two members (one of them without a name, as older files hold),
# twins across the disks, comments and categories.
seed_reports() {
  /usr/bin/python3 - "$1/catalogue" <<'PY'
import struct, sys
def disk(name):
    return name.ljust(11).encode() + struct.pack("<IIHHH", 362496, 1024, 4, 1, 0x1163) + b"N"
def entry(name, ext, disk, subdir, date=0x1234, time=0x5678, size=77, comment=None, category=None):
    out = name.encode().ljust(9, b"\0") + ext.encode().ljust(4, b"\0")
    out += struct.pack("<HHIHH", date, time, size, disk, subdir)
    for text in (comment, category):
        out += b" " if text is None else b"C" + text.encode() + b"\n"
    return out
files = [entry("", "ID", 0, 0, 0, 0, 0, "work disk"), entry("README", "TXT", 0, 0, comment="hi"),
         entry("", "ID", 0, 1), entry("TOOLS", "ARC", 0, 1, category="Archives"),
         entry("READ", "ME", 0x8000, 3, size=13), entry("", "TXT", 0x8000, 3),
         entry("", "ID", 1, 0), entry("README", "TXT", 1, 0, date=0x1235, category="Docs"),
         entry("ZORK", "DAT", 1, 0, comment="great")]
db = b"DISKLORE\n3.38\n" + struct.pack("<HHH", 2, 2, len(files))
db += disk("WORK") + disk("GAMES") + struct.pack("<H", 0) + b"Root\n"
db += struct.pack("<H", 0) + b"\\UTIL\n" + b"".join(files)
open(sys.argv[1], "wb").write(db)
PY
}

# Seeds: FAT12 floppies with and without a label, the start of a FAT16 and of a small
# FAT32 volume, and an MBR with a FAT12 partition; all under the length limit.
fat_max=200000
seed_fat() {
  out=$1
  command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v mmd >/dev/null &&
    command -v mattrib >/dev/null || {
    echo "mkfs.fat / mtools missing: FAT seeds left out" >&2
    head -c 512 /dev/zero >"$out/zero"
    return 0
  }
  tmp=$(mktemp -d)
  export MTOOLS_SKIP_CHECK=1 TZ=UTC
  printf 'Hello from a FAT image.\r\n' >"$tmp/README.TXT"
  printf 'x' >"$tmp/NOEXT"
  head -c 3000 /dev/zero | tr '\0' 'z' >"$tmp/BIG.DAT"
  printf 'deep' >"$tmp/DEEP.BIN"
  touch -d '1991-05-17 12:34:56' "$tmp"/*
  fill() { # image[@@offset]: files, hidden and system entries, three levels of directories
    mcopy -m -D o -i "$1" "$tmp/README.TXT" "$tmp/NOEXT" "$tmp/BIG.DAT" ::/
    mmd -i "$1" ::/UTILS ::/UTILS/DEEP ::/HIDDIR
    mcopy -m -D o -i "$1" "$tmp/DEEP.BIN" ::/UTILS/DEEP/
    mcopy -m -D o -i "$1" "$tmp/README.TXT" ::/HIDDIR/
    mattrib -i "$1" +h ::/HIDDIR
    mattrib -i "$1" +s +h +r ::/NOEXT
  }
  (
    cd "$tmp"
    mkfs.fat -C --invariant -F 12 -n FLOPPY -i 12345678 fat12.img 160 >/dev/null
    fill fat12.img
    mkfs.fat -C --invariant -F 12 -i 11111111 nolabel.img 160 >/dev/null
    mcopy -m -D o -i nolabel.img README.TXT ::/
    mkfs.fat -C --invariant -F 16 -s 1 -n HARDDISK -i 87654321 fat16.img 2100 >/dev/null
    fill fat16.img
    # mtools takes a FAT32 volume this small for FAT12: its entries are written here.
    mkfs.fat -C --invariant -F 32 -s 1 -n BIGDISK -i 22222222 fat32.img 600 >/dev/null 2>&1
    /usr/bin/python3 - <<'PY'
import struct
with open("fat32.img", "r+b") as f:
    bs = f.read(512)
    bps, spc, res, nfats = struct.unpack_from("<HBHB", bs, 11)
    fatsz, _, _, root = struct.unpack_from("<IHHI", bs, 36)
    data = (res + nfats * fatsz) * bps
    def cluster(c):
        return data + (c - 2) * spc * bps
    def entry(name, attr, first, size):
        return name + bytes([attr]) + bytes(8) + struct.pack("<H", first >> 16) + \
            struct.pack("<HHHI", 0x6000, 0x16B1, first & 0xFFFF, size)
    # README.TXT in cluster 5; SUB (6) holding DEEP.BIN (7); a hidden, system NOEXT (8).
    for k in range(nfats):
        for c in (5, 6, 7, 8):
            f.seek((res + k * fatsz) * bps + 4 * c)
            f.write(struct.pack("<I", 0x0FFFFFFF))
    f.seek(cluster(root) + 32)  # after the label entry
    f.write(entry(b"README  TXT", 0x20, 5, 6) + entry(b"SUB        ", 0x10, 6, 0) +
            entry(b"NOEXT      ", 0x27, 8, 1))
    f.seek(cluster(5)); f.write(b"hello\n")
    f.seek(cluster(6))
    f.write(entry(b".          ", 0x10, 6, 0) + entry(b"..         ", 0x10, 0, 0) +
            entry(b"DEEP    BIN", 0x20, 7, 4))
    f.seek(cluster(7)); f.write(b"deep")
    f.seek(cluster(8)); f.write(b"x")
PY
    head -c 512 /dev/zero >mbr.img
    mkfs.fat -C --invariant -F 12 -n PARTED -i 33333333 part.img 160 >/dev/null
    mcopy -m -D o -i part.img README.TXT ::/
    cat part.img >>mbr.img
    # One partition of type 01h (FAT12) at sector 1, and the boot signature.
    printf '\000\000\000\000\001\000\000\000\001\000\000\000\100\001\000\000' |
      dd of=mbr.img bs=1 seek=446 conv=notrunc 2>/dev/null
    printf '\125\252' | dd of=mbr.img bs=1 seek=510 conv=notrunc 2>/dev/null
  ) >/dev/null
  # A FAT16 volume of 8200 clusters of 512 KB whose image stops after the system area
  # and README.TXT's 5 bytes, while BIG.DAT claims 4 GB on a sound chain of 8192
  # clusters past the end: opening it must fail without taking room for 4 GB.
  /usr/bin/python3 - "$tmp/huge.img" <<'PY'
import struct, sys
bps, spc, clusters, fatsz = 4096, 128, 8200, 5
img = bytearray((1 + fatsz + 1) * bps)
struct.pack_into("<BxxxxxxxxxxHBHBHxxBH", img, 0, 0xEB, bps, spc, 1, 1, 128, 0xF8, fatsz)
struct.pack_into("<I", img, 32, 1 + fatsz + 1 + clusters * spc)
fat = [0xFFF8, 0xFFFF, 0xFFFF] + list(range(4, 8195)) + [0xFFFF]
struct.pack_into("<%dH" % len(fat), img, bps, *fat)
root = (1 + fatsz) * bps
for i, (name, first, size) in enumerate([(b"README  TXT", 2, 5), (b"BIG     DAT", 3, 0xFFFFFFFF)]):
    struct.pack_into("<11sB14xHI", img, root + 32 * i, name, 0x20, first, size)
open(sys.argv[1], "wb").write(img + b"hello")
PY
  for i in fat12 nolabel fat16 fat32 mbr huge; do
    head -c $fat_max "$tmp/$i.img" >"$out/$i"
  done
  rm -rf "$tmp"
}

# Seeds: small CDs without genisoimage's padding, from sector 16 on (the target puts the
# system area in front): level 1 with a hidden file and a nested directory, level 2 with
# long names, the same made five hours behind UTC, and a bare primary descriptor.
iso_max=32768
seed_iso() {
  out=$1
  printf '\001CD001\001' >"$out/bare"
  command -v genisoimage >/dev/null || {
    echo "genisoimage missing: ISO seeds left out" >&2
    return 0
  }
  tmp=$(mktemp -d)
  mkdir -p "$tmp/tree/UTILS/DEEP" "$tmp/tree/a_long_directory_name"
  printf 'Hello from a CD.\r\n' >"$tmp/tree/README.TXT"
  printf 'x' >"$tmp/tree/NOEXT"
  printf 'hidden' >"$tmp/tree/HIDDEN.DAT"
  printf 'deep' >"$tmp/tree/UTILS/DEEP/DEEP.BIN"
  printf 'long' >"$tmp/tree/a_long_directory_name/a_long_file_name.text"
  touch -d '1991-05-17 12:34:56 UTC' "$tmp/tree"/* "$tmp/tree"
  (
    cd "$tmp"
    TZ=UTC genisoimage -quiet -no-pad -V FUZZCD -hidden HIDDEN.DAT -o level1.iso tree
    TZ=UTC genisoimage -quiet -no-pad -iso-level 2 -V 'A LONG VOLUME IDENTIFIER' -o level2.iso tree
    TZ=Etc/GMT+5 genisoimage -quiet -no-pad -iso-level 3 -o level3.iso tree
  ) >/dev/null 2>&1
  for i in level1 level2 level3; do
    if [ -f "$tmp/$i.iso" ]; then tail -c +32769 "$tmp/$i.iso" | head -c $iso_max >"$out/$i"; fi
  done
  rm -rf "$tmp"
}

# Seeds: the file the defaults write (185 bytes), and the wide form with the highest
# limits (4000000 files, 100000 disks, 1000000 subdirectories).
seed_config() {
  config_file() {
    printf '%s\nAA\nBusiness\n\n\n\n\nGames\n\n\n\n\n\n\n\n\n\n\n\n\n\nUtilities\n\nWord Processing\n\n\n\n' "$1"
    printf 'NNNYNYNNYNNYYYYYYYYYNNNNNNNNNN'
    printf "$2"
    printf '\120\000\074\000\000\000\000\000\000\000\000\000\031\000\120\000'
    head -c 20 /dev/zero
    printf '\000\000\001\000\000\000\000\000\007\000\007\000\000\000\000\000\000\000\000\000\007\000\000\000'
    printf 'COMMAND\nCOM\n\n\n'
  }
  config_file QELconfig '\270\013\054\001\130\002' >"$1/defaults"
  config_file QELconf32 '\000\011\075\000\240\206\001\000\100\102\017\000' >"$1/wide"
}

# Seeds: host trees (records of a kind byte and a name, NUL-separated): plain names, a
# CP437 byte beside its UTF-8 spelling as a FIFO and as a link, long names that need
# aliases, a nested directory and links to the directory itself and its parent.
seed_hostname() {
  printf '\000README.TXT\000\000\303\204.ARC\000\004\216.ARC\000\005\216\000' >"$1/shadow"
  printf '\000Long file name.text\000\000long file name.TEXT\000\000.hidden\000\000a b.c d\000' >"$1/aliases"
  printf '\003SUB\000\000INSIDE.TXT\000\006UP\000\003Deeper dir\000\005SELF\000\000x\000\007\000\007\000\000CON.ARC\000' >"$1/tree"
}

# Seeds: an archive of two stored members, one with an old (type 1) header, an empty
# archive, and one cut inside its second header.
seed_arc() {
  member='\032\002ONE.TXT\000\000\000\000\000\000\004\000\000\000\120\025\000\000\000\000\004\000\000\000data'
  printf "${member}\032\002TWO.DAT\000\000\000\000\000\000\002\000\000\000\120\025\000\000\000\000\002\000\000\000hi\032\000" >"$1/two"
  printf '\032\001OLD.TXT\000\000\000\000\000\000\003\000\000\000\120\025\000\000\000\000abc\032\000' >"$1/old"
  printf '\032\000' >"$1/empty"
  printf "${member}\032\002CUT" >"$1/cut"
}

# Seeds: a ZOO archive with a long name in a folder, a deleted member and MS-DOS
# attributes, and one of old (type 1) entries.
seed_zoo() {
  zoo=$src/tests/fixtures/make_zoo.py
  /usr/bin/python3 "$zoo" "$1/good" --long 'dir/A Long Name.text' --deleted GONE.DAT \
    --attr SYS.COM=27 'README.TXT=hi@1991-05-17T13:45:30' 'dir/A Long Name.text=long' \
    'GONE.DAT=x' 'SYS.COM=sys'
  /usr/bin/python3 "$zoo" "$1/old" --type1 'ONE.TXT=one' 'TWO.DAT=two'
}

# Seeds: archives arj made, one as ARJ for DOS makes them with a folder and a garbled
# member, one with Unix times, and a volume of a set; a hand-made one without arj.
seed_arj() {
  /usr/bin/python3 - "$1/hand" <<'PY'
import struct, sys, zlib
def header(ftype, name, data=b""):
    b = struct.pack("<BBBBBBBBIIIIHHH", 30, 11, 1, 0, 0x10, 0, ftype, 0, 0x1AB16000, len(data),
                    len(data), zlib.crc32(data), 0, 0x20, 0) + name + b"\0\0"
    return b"\x60\xea" + struct.pack("<H", len(b)) + b + struct.pack("<IH", zlib.crc32(b), 0) + data
open(sys.argv[1], "wb").write(header(2, b"HAND.ARJ") + header(0, b"SUB/ONE.TXT", b"one") +
                              header(3, b"SUB") + header(1, b"TWO.TXT", b"two") + b"\x60\xea\0\0")
PY
  command -v arj >/dev/null || return 0
  tmp=$(mktemp -d)
  mkdir -p "$tmp/SUB"
  printf 'hello\r\n' >"$tmp/README.TXT"
  head -c 12000 /dev/zero >"$tmp/SUB/BIG.BIN"
  (
    cd "$tmp"
    timeout 20 arj a -2d -r -a1 dos.arj README.TXT SUB -y
    timeout 20 arj a -2d -gsecret dos.arj README.TXT -y
    timeout 20 arj a unix.arj README.TXT -y
    timeout 20 arj a -m0 -v10K vol.arj SUB/BIG.BIN -y
  ) </dev/null >/dev/null 2>&1 || true
  for i in dos unix vol; do
    if [ -f "$tmp/$i.arj" ]; then cp "$tmp/$i.arj" "$1/$i"; fi
  done
  rm -rf "$tmp"
}

# Seeds: a ZIP of two stored members, one of them in a folder, made on DOS; an empty
# ZIP; the same two behind an MZ program with its offsets unadjusted; the members
# without their directory; and ZIP64 records.
seed_zip() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys, zlib
def archive(members, prefix=b"", zip64=False):
    local, central = b"", b""
    for name, data in members:
        head = struct.pack("<HHHHHIIIHH", 20, 0, 0, 0x6A80, 0x1563, zlib.crc32(data),
                           len(data), len(data), len(name), 0)
        central += b"PK\1\2" + struct.pack("<H", 20) + head + struct.pack(
            "<HHHII", 0, 0, 0, 0x21, len(local)) + name
        local += b"PK\3\4" + head + name + data
    n, size, offset = len(members), len(central), len(local)
    end = b""
    if zip64:
        end = b"PK\6\6" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, n, n, size, offset)
        end += b"PK\6\7" + struct.pack("<IQI", 0, offset + size, 1)
        n, offset = 0xFFFF, 0xFFFFFFFF
    end += b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, n, n, size, offset, 0)
    return prefix + local + central + end
two = [(b"ONE.TXT", b"data"), (b"SUB/TWO.DAT", b"hi")]
out = sys.argv[1] + "/"
open(out + "two", "wb").write(archive(two))
open(out + "empty", "wb").write(archive([]))
open(out + "sfx", "wb").write(archive(two, b"MZ" + bytes(62)))
open(out + "local", "wb").write(archive(two)[:47])
open(out + "zip64", "wb").write(archive(two, zip64=True))
PY
}

# Seeds: stored archives of header levels 0, 1 and 2 (directories, folders, long names),
# made by the fixture script.
seed_lzh() {
  tmp=$(mktemp -d)
  /usr/bin/python3 "$src/tests/fixtures/make_lzh.py" --set "$tmp"
  for i in LEVEL0 LEVEL1 LEVEL2 EXTLOOP1; do cp "$tmp/$i.LZH" "$1/$i"; done
  rm -rf "$tmp"
}

# Seeds: programs with a ZIP and an LZH archive behind them, and one without any.
seed_sfx() {
  tmp=$(mktemp -d)
  seed_zip "$tmp"
  cp "$tmp/sfx" "$1/zip"
  /usr/bin/python3 "$src/tests/fixtures/make_lzh.py" --set "$tmp"
  cp "$tmp/SFX.EXE" "$1/lzh"
  printf 'MZ\000\000 a program with no archive behind it' >"$1/plain"
  rm -rf "$tmp"
}

status=0
for t in $targets; do
  corpus=$build/${t}_corpus
  mkdir -p "$corpus"
  case $t in
  fuzz_load) seed_load "$corpus"; max_len=4096 ;;
  fuzz_reports) seed_load "$corpus"; seed_reports "$corpus"; max_len=4096 ;;
  fuzz_fat) seed_fat "$corpus"; max_len=$fat_max ;;
  fuzz_iso) seed_iso "$corpus"; max_len=$iso_max ;;
  fuzz_config) seed_config "$corpus"; max_len=1024 ;;
  fuzz_hostname) seed_hostname "$corpus"; max_len=512 ;;
  fuzz_arc) seed_arc "$corpus"; max_len=4096 ;;
  fuzz_zoo) seed_zoo "$corpus"; max_len=4096 ;;
  fuzz_arj) seed_arj "$corpus"; max_len=16384 ;;
  fuzz_zip) seed_zip "$corpus"; max_len=4096 ;;
  fuzz_lzh) seed_lzh "$corpus"; max_len=4096 ;;
  fuzz_sfx) seed_sfx "$corpus"; max_len=8192 ;;
  esac
  (cd "$build" && tests/fuzz/$t -max_total_time="$seconds" -max_len=$max_len -timeout=10 \
    -rss_limit_mb=2048 "$corpus") || status=1
done
exit $status
