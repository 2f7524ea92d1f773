#!/usr/bin/env python3
"""Deterministic trees for the walk benchmarks and by-hand checks.

    bench/gen_tree.py SHAPE ROOT SEED SCALE

SHAPE:
  W  40 folders a00..a39, each with 50*SCALE subfolders of 100 files of
     0-64 KiB (0.5% sparse 1-4 MiB), ages up to 800 days; ten sparse
     100-200 MiB files; empty folders under a00/.git, a00/node_modules,
     a00/.cache and a01/e1/e2 beside an empty file.
  U  duplicate sets of 2-4 copies among same-size and same-first-64-KiB
     decoys, identical 65,536-byte triples and pairs below 64 KiB.
  H  a file, its hard link and a copy; links (one to /proc); a FIFO; two
     empty files.
  M  990,000*SCALE empty files (1,000 per folder).
  B  3,100,000*SCALE entries (999 files per folder).
  F  1,000*SCALE folders (d000/s00 ..) of 200 sparse files of 0-64 KiB,
     names over 70 extensions in mixed case, one in 50 holding "Report";
     ages up to 800 days.
  L  100,000*SCALE entries in one folder: files, one in 20 a folder, one in
     50 a symbolic link; mixed-case names, some non-ASCII.

ROOT must not exist. Besides the tree, ROOT.expected.json holds what the
queries should find in it.
"""
import json
import os
import random
import sys
import time

KIB = 1024
MIB = 1024 * KIB
DAY = 86400


def write(path, data, age=None, now=None):
    with open(path, "wb") as f:
        f.write(data)
    if age is not None:
        t = now - age
        os.utime(path, (t, t))


def sparse(path, size, age=None, now=None):
    with open(path, "wb") as f:
        f.truncate(size)
    if age is not None:
        t = now - age
        os.utime(path, (t, t))


def shape_w(root, rng, scale, now):
    blob = rng.randbytes(64 * KIB)
    subs = max(1, int(round(50 * scale)))
    files = total = big = 0
    for a in range(40):
        for s in range(subs):
            d = os.path.join(root, "a%02d" % a, "s%03d" % s)
            os.makedirs(d)
            for i in range(100):
                age = rng.randrange(0, 800 * DAY)
                p = os.path.join(d, "f%03d.dat" % i)
                if rng.random() < 0.005:
                    size = rng.randrange(1 * MIB, 4 * MIB + 1)
                    sparse(p, size, age, now)
                    big += 1
                else:
                    size = rng.randrange(0, 64 * KIB + 1)
                    off = rng.randrange(0, 64 * KIB - size + 1)
                    write(p, blob[off:off + size], age, now)
                files += 1
                total += size
    for n in range(10):
        size = rng.randrange(100 * MIB, 200 * MIB + 1)
        p = os.path.join(root, "a%02d" % rng.randrange(40), "s%03d" % rng.randrange(subs), "huge%d.img" % n)
        sparse(p, size, rng.randrange(0, 800 * DAY), now)
        files += 1
        total += size
        big += 1
    for sub in (".git/objects/pack", ".git/refs/tags", "node_modules/left-pad/lib", ".cache/thumbs"):
        os.makedirs(os.path.join(root, "a00", sub))
    open(os.path.join(root, "a00", ".git", "HEAD.lock"), "wb").close()
    os.makedirs(os.path.join(root, "a01", "e1", "e2"))
    open(os.path.join(root, "a01", "e1", "empty.txt"), "wb").close()
    return {"files": files + 1, "bytes": total, "files_1mib_or_more": big}


def shape_u(root, rng, scale, now):
    os.makedirs(root)
    n = 0
    groups_64 = reclaim_64 = 0
    groups_0 = reclaim_0 = 0

    def name(tag):
        nonlocal n
        n += 1
        d = os.path.join(root, "d%02d" % (n % 17))
        os.makedirs(d, exist_ok=True)
        return os.path.join(d, "%s%05d.bin" % (tag, n))

    def group(data, copies):
        nonlocal groups_64, reclaim_64, groups_0, reclaim_0
        for c in range(copies):
            write(name("dup"), data, age=(copies - c) * DAY, now=now)
        groups_0 += 1
        reclaim_0 += (copies - 1) * len(data)
        if len(data) >= 64 * KIB:
            groups_64 += 1
            reclaim_64 += (copies - 1) * len(data)

    sets = max(1, int(round(400 * scale)))
    for _ in range(sets):
        size = rng.randrange(64 * KIB + 1, 3 * MIB)
        data = rng.randbytes(size)
        group(data, rng.randrange(2, 5))
        # Same size, other bytes.
        write(name("size"), rng.randbytes(size))
        # Same first 64 KiB, differs at the end.
        write(name("head"), data[:-1] + bytes([data[-1] ^ 0xFF]))
    for _ in range(max(1, sets // 4)):
        group(rng.randbytes(64 * KIB), 3)
    for _ in range(max(1, sets // 2)):
        group(rng.randbytes(rng.randrange(1, 64 * KIB)), 2)
    return {"min_kb_64": {"groups": groups_64, "reclaimable": reclaim_64},
            "min_kb_0": {"groups": groups_0, "reclaimable": reclaim_0}, "files": n}


def shape_h(root, rng, scale, now):
    os.makedirs(root)
    data = rng.randbytes(100000)
    write(os.path.join(root, "orig.bin"), data, age=10 * DAY, now=now)
    os.link(os.path.join(root, "orig.bin"), os.path.join(root, "hardlink.bin"))
    write(os.path.join(root, "copy.bin"), data, age=1 * DAY, now=now)
    os.symlink("orig.bin", os.path.join(root, "link-to-orig"))
    os.symlink("/proc", os.path.join(root, "proc-link"))
    os.symlink("/dev/zero", os.path.join(root, "zero-link"))
    os.mkfifo(os.path.join(root, "fifo"))
    open(os.path.join(root, "empty1"), "wb").close()
    open(os.path.join(root, "empty2"), "wb").close()
    return {"min_kb_64": {"groups": 1, "reclaimable": 100000},
            "min_kb_0": {"groups": 2, "reclaimable": 100000}}


def many_empty(root, count, per_folder):
    made = 0
    d = 0
    while made < count:
        folder = os.path.join(root, "m%05d" % d)
        os.makedirs(folder)
        for i in range(min(per_folder, count - made)):
            os.close(os.open(os.path.join(folder, "e%04d" % i), os.O_CREAT | os.O_WRONLY, 0o644))
        made += min(per_folder, count - made)
        d += 1
    return made, d


def shape_m(root, rng, scale, now):
    files, folders = many_empty(root, int(990000 * scale), 1000)
    return {"files": files, "entries": files + folders + 1}


def shape_b(root, rng, scale, now):
    # Each folder is one entry plus its files.
    target = int(3100000 * scale)
    files, folders = many_empty(root, target * 999 // 1000, 999)
    return {"files": files, "entries": files + folders + 1}


EXTENSIONS = ["txt", "md", "pdf", "odt", "doc", "docx", "ods", "xls", "xlsx", "odp", "ppt", "pptx", "csv", "json",
              "xml", "yaml", "toml", "ini", "conf", "log", "html", "css", "js", "ts", "py", "c", "h", "cpp", "hpp",
              "rs", "go", "java", "sh", "rb", "php", "sql", "jpg", "jpeg", "png", "gif", "svg", "webp", "bmp",
              "tiff", "ico", "mp3", "ogg", "flac", "wav", "m4a", "mp4", "mkv", "webm", "avi", "mov", "zip", "tar",
              "gz", "xz", "zst", "bz2", "7z", "deb", "iso", "img", "bin", "so", "o", "ttf", "otf"]


def shape_f(root, rng, scale, now):
    assert len(EXTENSIONS) == 70
    folders = max(1, int(round(1000 * scale)))
    files = total = reports = 0
    for d in range(folders):
        folder = os.path.join(root, "d%03d" % (d // 10), "s%02d" % (d % 10))
        os.makedirs(folder)
        for i in range(200):
            ext = EXTENSIONS[rng.randrange(70)]
            if rng.random() < 0.5:
                ext = ext.upper()
            stem = "Report-%d" % i if rng.random() < 0.02 else "file%03d" % i
            size = rng.randrange(0, 64 * KIB + 1)
            sparse(os.path.join(folder, "%s.%s" % (stem, ext)), size, rng.randrange(0, 800 * DAY), now)
            files += 1
            total += size
            reports += stem.startswith("Report")
    return {"files": files, "folders": folders + (folders + 9) // 10, "bytes": total, "report_files": reports}


def shape_l(root, rng, scale, now):
    os.makedirs(root)
    count = max(1, int(round(100000 * scale)))
    stems = ["Invoice", "photo", "Notes", "backup", "Résumé", "данные", "ΣΗΜΕΙΩΣΗ", "readme", "Zeta", "alpha"]
    kinds = {"file": 0, "dir": 0, "link": 0}
    for i in range(count):
        name = "%s-%06d.%s" % (stems[rng.randrange(len(stems))], i, EXTENSIONS[rng.randrange(70)])
        p = os.path.join(root, name)
        if i % 20 == 7:
            os.mkdir(p)
            kinds["dir"] += 1
        elif i % 50 == 3:
            os.symlink("target-%d" % i, p)
            kinds["link"] += 1
        else:
            sparse(p, rng.randrange(0, 1 * MIB), rng.randrange(0, 800 * DAY), now)
            kinds["file"] += 1
    kinds["entries"] = count
    return kinds


SHAPES = {"W": shape_w, "U": shape_u, "H": shape_h, "M": shape_m, "B": shape_b, "F": shape_f, "L": shape_l}


def main(argv):
    if len(argv) != 5 or argv[1] not in SHAPES:
        sys.stderr.write(__doc__)
        return 2
    shape, root, seed, scale = argv[1], argv[2].rstrip("/"), int(argv[3]), float(argv[4])
    if os.path.lexists(root):
        sys.stderr.write("%s exists\n" % root)
        return 1
    rng = random.Random("%s:%d" % (shape, seed))
    now = int(time.time())
    expected = SHAPES[shape](root, rng, scale, now)
    expected.update({"shape": shape, "seed": seed, "scale": scale, "generated": now})
    with open(root + ".expected.json", "w") as f:
        json.dump(expected, f, indent=1, sort_keys=True)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
