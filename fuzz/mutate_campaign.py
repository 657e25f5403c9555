#!/usr/bin/env python3
"""Mutation campaign: damaged copies of corpus files, aimed at each kind of page, run through
jetcheck and jetcompact built with ASan/UBSan. Not part of scripts/test.

  fuzz/mutate_campaign.py [--per-file N] [--jobs J] [--build DIR] [--out DIR]
  fuzz/mutate_campaign.py --write ID FILE      write mutant ID (e.g. "g01_tiny_v2000.mdb:17")
  fuzz/mutate_campaign.py --agree [--per-file N] [--files F...] [--build DIR]
      only whether jetcheck and jetcompact judge each mutant alike (no mdbtools): exit 1 on the
      first kind of disagreement, with the mutants that show it (a test runs a few of each kind)
  fuzz/mutate_campaign.py --repair [--per-file N] [--files F...] [--build DIR] [--out DIR]
      each mutant through jetcompact --repair: its exit status; the copy passes jetcheck with no
      damage; each of its rows (jetdump rows) is one of the original's or is among those the
      report counts as altered (or a catalog row of a table the repair added); recovered + lost
      = found in every table line of the report; per kind of damage, the rows of user tables given
      back against the original's, and those lost that lay on pages the damage left as they were
      (their table's definition aside; refused mutants too) against all rows on such pages, and
      the share of system tables' rows given back. Exit 1 on any fault or broken promise.

Every mutant is made from (file, number) alone, so a run can be repeated and any mutant written
again from its id. For each mutant it records: crashes, hangs and sanitizer reports of either
tool; whether the mutant's bytes changed; whether jetcheck found no damage and jetcompact
accepted it; and, for an accepted mutant, whether mdbtools reads the copy differently from both
the mutant and the original (tools/dump-mdbtools.sh --hash from the corpus). Prints the table
(overall, then by the kind of page the damage hit) and the findings; writes report.md and
results.jsonl into the output folder.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.environ.get("QV_CORPUS_DIR", os.path.join(ROOT, "..", "shared", "corpus"))
PAGE = 4096

# Small and middle-sized files covering memo/OLE values, overflow rows, text and compound
# indexes, compressed text, many tables and a real site database. Encrypted files are left out:
# a flipped bit in ciphertext is only random damage, which the others have already.
FILES = [
    "real/northwind-gl__Northwind.mdb",
    "real/tika__testACCESS.mdb",
    "real/tika__testAccess2_2000.mdb",
    "real/access_parser__test.mdb",
    "real/activemdb__multi_line.mdb",
    "real/jackcess__test2V2000.mdb",
    "real/jackcess__overflowTestV2000.mdb",
    "real/jackcess__indexTestV2000.mdb",
    "real/jackcess__compIndexTestV2003.mdb",
    "real/jackcess__testUnicodeCompV2003.mdb",
    "real/jackcess__delTestV2000.mdb",
    "real/mdb-reader__V2000_no-password.mdb",
    "real/asp_sample_cms___db.mdb",
    "real/mvocp-bbs__data.mdb",
    "generated/g01_tiny_v2000.mdb.gz",
    "generated/g16_small_v2000.mdb.gz",
]

KINDS = ["header", "data", "lval", "tdef", "index-node", "index-leaf", "usage-map", "other"]


def load(rel):
    path = os.path.join(CORPUS, rel)
    with open(path, "rb") as f:
        data = f.read()
    return zlib.decompress(data, 16 + zlib.MAX_WBITS) if rel.endswith(".gz") else data


def name_of(rel):
    base = os.path.basename(rel)
    return base[:-3] if base.endswith(".gz") else base


def kind_of(data, n):
    p = data[n * PAGE:(n + 1) * PAGE]
    if n == 0:
        return "header"
    if len(p) < 16:
        return "other"
    t = p[0]
    if t == 0x01:
        return "lval" if p[4:8] == b"LVAL" else "data"
    return {0x02: "tdef", 0x03: "index-node", 0x04: "index-leaf", 0x05: "usage-map"}.get(t, "other")


def rows_of(data, n):
    """(start, end) of each row slot of data page n that is not deleted."""
    base = n * PAGE
    count = struct.unpack_from("<H", data, base + 12)[0]
    out, end = [], PAGE
    for r in range(min(count, 255)):
        if 14 + 2 * r + 2 > PAGE:
            break
        slot = struct.unpack_from("<H", data, base + 14 + 2 * r)[0]
        start = slot & 0x1FFF
        if not slot & 0x8000 and 14 < start < end:
            out.append((base + start, base + end))
        end = start if 0 < start <= end else end
    return out


class Layout:
    """Where in a file each kind of page, row, long-value header and LVAL part is."""

    def __init__(self, data):
        self.pages = len(data) // PAGE
        self.by_kind = {k: [] for k in KINDS}
        for n in range(self.pages):
            self.by_kind[kind_of(data, n)].append(n)
        self.rows = [r for n in self.by_kind["data"] for r in rows_of(data, n)]
        self.lval_rows = [r for n in self.by_kind["lval"] for r in rows_of(data, n)]
        lval_pages = set(self.by_kind["lval"])
        # 12-byte long-value headers in table rows: a single-row or chain type, a pointer to a
        # row that exists on an LVAL page, and four zero bytes.
        self.lv_headers = []
        for start, end in self.rows:
            for at in range(start, end - 11):
                word = struct.unpack_from("<I", data, at)[0]
                kind, length = word >> 30, word & 0x3FFFFFFF
                if kind not in (0, 1) or not 0 < length < (1 << 24) or data[at + 8:at + 12] != b"\0\0\0\0":
                    continue
                row, page = data[at + 4], int.from_bytes(data[at + 5:at + 8], "little")
                if page in lval_pages and row < struct.unpack_from("<H", data, page * PAGE + 12)[0]:
                    self.lv_headers.append(at)


def flip(buf, at, rng, bits=1):
    for _ in range(bits):
        buf[at] ^= 1 << rng.randrange(8)


def aimed_page(layout, rng, i):
    """A page of the kind this mutant aims at (kinds taken in turn, skipping absent ones)."""
    present = [k for k in KINDS if layout.by_kind[k]]
    kind = present[i % len(present)]
    return kind, rng.choice(layout.by_kind[kind])


def m_bitflip(buf, layout, rng, i):
    kind, n = aimed_page(layout, rng, i)
    bits = rng.choice([1, 1, 2, 4])
    for _ in range(bits):
        flip(buf, n * PAGE + rng.randrange(PAGE), rng)
    return f"bitflip {bits} in {kind} page {n}"


def m_byte(buf, layout, rng, i):
    kind, n = aimed_page(layout, rng, i)
    at = n * PAGE + rng.randrange(64 if rng.random() < 0.5 else PAGE)  # page headers are dense
    buf[at] = rng.choice([0x00, 0xFF, 0x7F, 0x80, 0x01, buf[at] ^ 0xFF])
    return f"byte {at - n * PAGE} of {kind} page {n} = {buf[at]:#x}"


def m_slots(buf, layout, rng, i):
    pages = layout.by_kind["data"] + layout.by_kind["lval"]
    n = rng.choice(pages)
    count = struct.unpack_from("<H", buf, n * PAGE + 12)[0]
    at = n * PAGE + rng.randrange(12, 14 + 2 * max(count, 1))
    flip(buf, at, rng)
    return f"slot table of {kind_of(buf, n)} page {n}, byte {at - n * PAGE}"


def m_row(buf, layout, rng, i):
    start, end = rng.choice(layout.rows)
    for _ in range(rng.choice([1, 1, 2, 3])):
        flip(buf, rng.randrange(start, end), rng)
    return f"row field at page {start // PAGE}, offset {start % PAGE}..{end % PAGE or PAGE}"


def m_lv_header(buf, layout, rng, i):
    if not layout.lv_headers:
        return m_row(buf, layout, rng, i)
    at = rng.choice(layout.lv_headers)
    word = struct.unpack_from("<I", buf, at)[0]
    kind, length = word >> 30, word & 0x3FFFFFFF
    what = rng.randrange(5)
    if what == 0:
        length = max(0, length - rng.randrange(1, length + 1))
    elif what == 1:
        length += rng.randrange(1, 5000)
    elif what == 2:
        kind = rng.choice([k for k in (0, 1, 2, 3) if k != kind])
    elif what == 3:
        buf[at + 4] = rng.randrange(256)  # row of the first part
    else:
        flip(buf, at + 5 + rng.randrange(3), rng)  # its page
    if what < 3:
        struct.pack_into("<I", buf, at, (kind << 30) | (length & 0x3FFFFFFF))
    return f"long-value header at page {at // PAGE}, offset {at % PAGE}, change {what}"


def m_lval_part(buf, layout, rng, i):
    if not layout.lval_rows:
        return m_row(buf, layout, rng, i)
    start, end = rng.choice(layout.lval_rows)
    at = start + rng.randrange(min(4, end - start))  # a chain part's pointer to the next
    flip(buf, at, rng)
    return f"LVAL row at page {start // PAGE}, offset {start % PAGE}, byte {at - start}"


def m_zero_page(buf, layout, rng, i):
    kind, n = aimed_page(layout, rng, i)
    buf[n * PAGE:(n + 1) * PAGE] = bytes(PAGE)
    return f"zeroed {kind} page {n}"


def m_dup_page(buf, layout, rng, i):
    kind, n = aimed_page(layout, rng, i)
    same = [p for p in layout.by_kind[kind] if p != n]
    src = rng.choice(same) if same and rng.random() < 0.7 else rng.randrange(layout.pages)
    buf[n * PAGE:(n + 1) * PAGE] = buf[src * PAGE:(src + 1) * PAGE]
    return f"{kind} page {n} replaced by a copy of page {src}"


def m_truncate(buf, layout, rng, i):
    at = rng.randrange(1, layout.pages) * PAGE
    if rng.random() < 0.3:
        at -= rng.randrange(1, PAGE)
    del buf[at:]
    return f"truncated to {at} bytes"


OPERATORS = [m_bitflip, m_byte, m_slots, m_row, m_lv_header, m_lval_part, m_zero_page, m_dup_page,
             m_bitflip, m_row, m_lv_header, m_truncate]


def make_mutant(original, layout, name, i):
    rng = random.Random(f"{name}:{i}")
    buf = bytearray(original)
    op = OPERATORS[i % len(OPERATORS)]
    what = op(buf, layout, rng, i // len(OPERATORS))
    return bytes(buf), f"{op.__name__[2:]}: {what}"


def target_of(original, mutant):
    """The kind of page the first changed byte is on (in the original), for the report."""
    if len(mutant) != len(original):
        return "truncation"
    at = next((k for k in range(len(original)) if original[k] != mutant[k]), None)
    return "unchanged" if at is None else kind_of(original, at // PAGE)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:")
ENV = dict(os.environ, ASAN_OPTIONS="exitcode=99:detect_leaks=1", UBSAN_OPTIONS="exitcode=99:halt_on_error=1:print_stacktrace=1")


def run(cmd, timeout):
    """(status, stderr); status None on a hang."""
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=timeout, env=ENV)
        return p.returncode, p.stderr.decode("utf-8", "replace"), p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "", ""


def mdbtools_hash(path, timeout=60):
    try:
        p = subprocess.run([os.path.join(CORPUS, "tools", "dump-mdbtools.sh"), "--hash", path], capture_output=True,
                           timeout=timeout)
        return p.stdout.decode("utf-8", "replace") if p.returncode == 0 else f"FAILED {p.returncode}"
    except subprocess.TimeoutExpired:
        return "HANG"


def fault(tool, status, err, allowed):
    if status is None:
        return f"{tool} hang"
    if any(m in err for m in SANITIZER_MARKS) or status == 99:
        return f"{tool} sanitizer report"
    if status < 0 or status not in allowed:
        return f"{tool} crash (status {status})"
    return None


def try_mutant(job, hash_timeout=60):
    name, i, data, what, target, work, bin_dir, original_hash = job
    d = tempfile.mkdtemp(dir=work)
    try:
        src = os.path.join(d, name)
        with open(src, "wb") as f:
            f.write(data)
        before = sha(src)
        r = {"id": f"{name}:{i}", "what": what, "target": target, "faults": []}
        st, err, out = run([os.path.join(bin_dir, "jetcheck"), src], 60)
        r["check"] = st
        if (f := fault("jetcheck", st, err, (0, 1, 2))):
            r["faults"].append(f)
            r["check_err"] = err[-2000:]
        dst = os.path.join(d, "out.mdb")
        st, err, out = run([os.path.join(bin_dir, "jetcompact"), src, dst], 120)
        r["compact"] = st
        r["compact_msg"] = err.strip().splitlines()[-1][:300] if err.strip() else ""
        if (f := fault("jetcompact", st, err, range(0, 18))):
            r["faults"].append(f)
            r["compact_err"] = err[-2000:]
        r["source_changed"] = sha(src) != before
        if st == 0:
            copy = mdbtools_hash(dst, hash_timeout)
            mutant = mdbtools_hash(src, hash_timeout)
            r["copy_reads_as"] = "original" if copy == original_hash else "mutant" if copy == mutant else "neither"
            if r["copy_reads_as"] == "neither":
                r["copy_hash"], r["mutant_hash"] = copy[-3000:], mutant[-3000:]
        return r
    finally:
        shutil.rmtree(d, ignore_errors=True)


# How jetcompact's exit statuses judge the source; any other status is a failure of its own.
COMPACT_VERDICTS = {0: "sound", 6: "damaged", 2: "unreadable", 3: "unreadable", 14: "unreadable"}
DAMAGED_SOURCE = "源数据库已损坏: "


def reason(text):
    """A finding or refusal without the page (and row) it starts with: what both tools say."""
    head, sep, rest = text.partition(": ")
    return rest if sep and head.startswith("page ") else text


def check_verdict(status, out):
    """jetcheck's judgement and the damage it names (what a compaction mends does not count)."""
    if status == 2:
        return "unreadable", []
    found = [reason(line[len("damage: "):]) for line in out.splitlines() if line.startswith("damage: ")]
    if status == 1 and found:
        return "damaged", found
    return ("sound", []) if status in (0, 1) else (f"jetcheck status {status}", [])


def judge(job):
    """Both tools' judgements of one mutant, and whether they agree."""
    name, i, data, what, target, work, bin_dir, _ = job
    d = tempfile.mkdtemp(dir=work)
    try:
        src = os.path.join(d, name)
        with open(src, "wb") as f:
            f.write(data)
        st, err, out = run([os.path.join(bin_dir, "jetcheck"), src], 120)
        check, found = check_verdict(st, out) if st is not None else ("jetcheck hang", [])
        st, err, out = run([os.path.join(bin_dir, "jetcompact"), src, os.path.join(d, "out.mdb")], 240)
        message = err.strip().splitlines()[-1] if err.strip() else ""
        compact = COMPACT_VERDICTS.get(st, f"jetcompact status {st}")
        agree = check == compact
        if agree and compact == "damaged":
            # The refusal's reason is damage the check names too.
            refusal = message.partition(DAMAGED_SOURCE)[2]
            agree = reason(refusal) in found
        return {"id": f"{name}:{i}", "kind": what.split(":")[0], "what": what, "check": check, "compact": compact,
                "compact_msg": message[:300], "check_found": found[:3], "agree": agree}
    finally:
        shutil.rmtree(d, ignore_errors=True)


def agreement(files, per_file, jobs, bin_dir):
    """Runs both tools over the mutants; prints the verdicts by kind and every disagreement."""
    work = tempfile.mkdtemp(prefix="qv-agree-")
    try:
        todo = []
        for rel in files:
            name, original = name_of(rel), load(rel)
            layout = Layout(original)
            for i in range(per_file):
                data, what = make_mutant(original, layout, name, i)
                todo.append((name, i, data, what, None, work, bin_dir, None))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(judge, todo))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    by_kind = {}
    for r in results:
        by_kind.setdefault(r["kind"], {}).setdefault((r["check"], r["compact"]), 0)
        by_kind[r["kind"]][(r["check"], r["compact"])] += 1
    print(f"{len(results)} mutants of {len(files)} files; jetcheck / jetcompact verdicts by kind:")
    for kind in sorted(by_kind):
        print(f"  {kind}: " + ", ".join(f"{c} / {j}: {n}" for (c, j), n in sorted(by_kind[kind].items())))
    odd = [r for r in results if not r["agree"]]
    for r in odd:
        print(f"DISAGREE {r['id']} ({r['what']}): jetcheck {r['check']} {r['check_found']}, "
              f"jetcompact {r['compact']}: {r['compact_msg']}")
    missing = sorted({op.__name__[2:] for op in OPERATORS} - set(by_kind))
    if missing:
        print("kinds never made: " + ", ".join(missing))
    return 1 if odd or missing else 0


# What jetcompact --repair may exit with: 0 no loss, 18 loss, the compaction's refusals of the
# source, 19 beyond repair.
REPAIR_STATUSES = {0, 2, 3, 6, 13, 14, 18, 19}


def listing(bin_dir, path, timeout=240, partial=False, unreadable=None):
    """{table: (definition page, [(address, location, values)])} of jetdump rows --system; with
    `partial`, what a damaged file gives of them (None when it does not open), and the addresses
    ("PAGE:ROW") of the rows it cannot read added to the set `unreadable`."""
    st, err, out = run([os.path.join(bin_dir, "jetdump"), "rows", "--system", path], timeout)
    if st != 0 and not (partial and st == 2):
        return None, f"jetdump rows status {st}: {err.strip()[-300:]}"
    tables, rows = {}, None
    for line in out.splitlines():
        if line.startswith("table "):
            name, page = line[6:].rsplit(" ", 1)
            rows = []
            tables[name] = (int(page), rows)
        elif line.startswith("! "):
            m = re.match(r"! (\d+:\d+) ", line)
            if m and unreadable is not None:
                unreadable.add(m.group(1))
        elif rows is not None:
            places, values = line.split("\t", 1)
            address, location = places.split(" ")
            rows.append((address, location, values))
    return tables, None


def id_columns(rows):
    """The columns of a table's rows (jetdump rows) that hold object Ids: a copy renumbers them."""
    return {i for i, v in enumerate(rows[0][2].split(" ")) if v.startswith("*")} if rows else set()


def masked(values, ids):
    """A row's values with its Id columns (by the original table's columns) left out."""
    if not ids:
        return values
    return " ".join("*" if i in ids else v for i, v in enumerate(values.split(" ")))


def report_tables(text):
    """The table lines of a repair report: {table: (counted, found, recovered, lost, altered, moved)}."""
    out, section = {}, False
    for line in text.splitlines():
        if line.startswith("table\tcounted"):
            section = True
        elif section and line:
            f = line.split("\t")
            out[f[0]] = tuple(int(x) for x in f[1:7])
    return out


def original_of(name, original, mutant):
    """The original table an output table's rows come from: its own, <T>_conflicts', Recovered_<page>'s
    (a name the damage changed: the table of that definition page in the mutant)."""
    base = re.sub(r"_conflicts(_\d+)?$", "", name)
    m = re.fullmatch(r"Recovered_(\d+)(_\d+)?", base)
    page = int(m.group(1)) if m else mutant[base][0] if base in mutant else None
    if base in original and (page is None or original[base][0] == page or not m):
        return base
    for t, (p, _) in original.items():
        if p == page:
            return t
    return None


def page_damaged(original, mutant, page):
    a = original[page * PAGE:(page + 1) * PAGE]
    b = mutant[page * PAGE:(page + 1) * PAGE]
    return len(b) < PAGE or a != b


def on_undamaged_pages(original, original_bytes, data, table, places):
    """How many of `places` (address, location) of a table's rows lie on pages the damage left
    as they were, of a table whose definition it left too."""
    if page_damaged(original_bytes, data, original[table][0]):
        return 0
    return sum(1 for address, location in places
               if not any(page_damaged(original_bytes, data, int(p.split(":")[0])) for p in (address, location)))


def lost_rows(original, original_bytes, data, remaining, changed):
    """(rows of user tables not given back, those of them on_undamaged_pages); `remaining` holds,
    per table, the places of its original rows not given back; rows given back changed cannot be
    told from the rows they were, and count against both."""
    lost = undamaged_lost = 0
    for t, places in remaining.items():
        if t.startswith("MSys"):
            continue
        left = [p for ps in places.values() for p in ps]
        lost += max(0, len(left) - changed.get(t, 0))
        undamaged_lost += max(0, on_undamaged_pages(original, original_bytes, data, t, left) - changed.get(t, 0))
    return lost, undamaged_lost


def repair_mutant(job):
    name, i, data, what, target, work, bin_dir, reference = job
    original_bytes, original = reference
    d = tempfile.mkdtemp(dir=work)
    try:
        src = os.path.join(d, name)
        with open(src, "wb") as f:
            f.write(data)
        before = sha(src)
        dst, rep = os.path.join(d, "repaired.mdb"), os.path.join(d, "report.tsv")
        st, err, out = run([os.path.join(bin_dir, "jetcompact"), "--repair", "--report", rep, src, dst], 300)
        r = {"id": f"{name}:{i}", "kind": what.split(":")[0], "what": what, "target": target, "status": st,
             "message": err.strip().splitlines()[-1][:300] if err.strip() else "", "faults": [], "broken": []}
        if (f := fault("jetcompact --repair", st, err, REPAIR_STATUSES)):
            r["faults"].append(f)
            r["err"] = err[-2000:]
        r["source_changed"] = sha(src) != before
        # Rows of user tables and of system ones (MSys*) apart: the first are what a repair is for.
        user = lambda t: not t.startswith("MSys")
        r["rows"] = sum(len(rows) for t, (_, rows) in original.items() if user(t))
        r["system_rows"] = sum(len(rows) for t, (_, rows) in original.items() if not user(t))
        r["intact"] = r["changed"] = r["lost_undamaged"] = r["system_given"] = 0
        r["undamaged_rows"] = sum(on_undamaged_pages(original, original_bytes, data, t, [row[:2] for row in rows])
                                  for t, (_, rows) in original.items() if user(t))
        r["lost"] = r["rows"]
        remaining = {t: {} for t in original}
        for t, (_, rows) in original.items():
            ids = id_columns(rows)
            for address, location, values in rows:
                remaining[t].setdefault(masked(values, ids), []).append((address, location))
        written = os.path.exists(dst)
        left = sorted(set(os.listdir(d)) - {name, "repaired.mdb", "report.tsv"})
        if left:
            r["broken"].append("left behind: " + ", ".join(left))
        if st not in (0, 18):
            if written:
                r["broken"].append(f"status {st} with a copy written")
            # Nothing given back: the rows on pages the damage left are lost all the same.
            r["lost_undamaged"] = lost_rows(original, original_bytes, data, remaining, {})[1]
            return r
        if not written:
            r["broken"].append(f"status {st} without a copy")
            return r
        cst, cerr, cout = run([os.path.join(bin_dir, "jetcheck"), dst], 240)
        if cst != 0:
            r["broken"].append(f"the copy fails jetcheck (status {cst}): " +
                               " | ".join(l for l in cout.splitlines() if l.startswith("damage"))[:400])
        with open(rep, encoding="utf-8") as f:
            lines = report_tables(f.read())
        for t, (counted, found, recovered, lost, altered, moved) in lines.items():
            if recovered + lost != found:
                r["broken"].append(f"table {t}: recovered {recovered} + lost {lost} != found {found}")
        repaired, problem = listing(bin_dir, dst)
        if repaired is None:
            r["broken"].append("the copy cannot be listed: " + problem)
            return r
        unreadable = set()
        mutant, _ = listing(bin_dir, src, partial=True, unreadable=unreadable)
        mutant = mutant or {}
        # Each output row is one of the original table's (used once), or one the damage changed as
        # it was read (one of the mutant's, when the mutant can be read), or counted as altered. A
        # row beside one that cannot be read is not taken as read: the slot between them may be
        # what the damage changed, and the row read over its neighbour's bytes.
        def beside_unreadable(address):
            page, row = (int(x) for x in address.split(":"))
            return f"{page}:{row - 1}" in unreadable or f"{page}:{row + 1}" in unreadable

        as_read = {}
        for t, (page, rows) in mutant.items():
            o = original_of(t, original, mutant)
            if o is not None:
                ids = id_columns(original[o][1])
                for address, _, values in rows:
                    if beside_unreadable(address):
                        continue
                    values = masked(values, ids)
                    as_read.setdefault(o, {}).setdefault(values, 0)
                    as_read[o][values] += 1
        changed, damaged_as_read = {}, 0
        for t, (_, rows) in repaired.items():
            o = original_of(t, original, mutant)
            if o is None:
                r["broken"].append(f"the copy has a table {t} that is none of the original's")
                continue
            ids = id_columns(original[o][1])
            for _, _, values in rows:
                values = masked(values, ids)
                if not user(o):
                    r["system_given"] += 1
                places = remaining[o].get(values)
                if places:
                    places.pop()
                    r["intact"] += user(o)
                elif as_read.get(o, {}).get(values, 0) > 0:
                    as_read[o][values] -= 1
                    damaged_as_read += user(o)
                    changed[o] = changed.get(o, 0) + 1
                else:
                    changed.setdefault(o, 0)
                    changed[o] += 1
                    r.setdefault("unexplained", {}).setdefault(o, 0)
                    r["unexplained"][o] += 1
        r["as_read"] = damaged_as_read
        # The catalog rows of the tables the repair made: recovered ones and those of conflicts.
        with open(rep, encoding="utf-8") as f:
            added = sum(1 for line in f if line.startswith("recovered-table\t"))
        added += sum(1 for t in repaired if t not in original and re.search(r"_conflicts(_\d+)?$", t))
        for t, n in r.get("unexplained", {}).items():
            allowed = lines.get(t, (0,) * 6)[4] + (added if t == "MSysObjects" else 0)
            if n > allowed:
                r["broken"].append(f"table {t}: {n} rows neither the original's, nor read so from the damaged "
                                   f"file, nor counted as altered ({allowed})")
        r["changed"] = sum(n for t, n in changed.items() if user(t))
        r["lost"], r["lost_undamaged"] = lost_rows(original, original_bytes, data, remaining, changed)
        return r
    finally:
        shutil.rmtree(d, ignore_errors=True)


def repair_campaign(files, per_file, jobs, bin_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="qv-repair-")
    results = []
    try:
        def todo():
            for rel in files:
                name, original = name_of(rel), load(rel)
                path = os.path.join(work, "original-" + name)
                with open(path, "wb") as f:
                    f.write(original)
                rows, problem = listing(bin_dir, path)
                if rows is None:
                    sys.exit(f"mutate_campaign: {rel} cannot be listed: {problem}")
                layout = Layout(original)
                for i in range(per_file):
                    data, what = make_mutant(original, layout, name, i)
                    yield (name, i, data, what, target_of(original, data), work, bin_dir, (original, rows))

        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            pending = set()
            for job in todo():
                pending.add(pool.submit(repair_mutant, job))
                if len(pending) >= jobs * 4:
                    done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                    results.extend(f.result() for f in done)
                    print(f"\r{len(results)} mutants", end="", file=sys.stderr, flush=True)
            results.extend(f.result() for f in concurrent.futures.as_completed(pending))
        print(file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    results.sort(key=lambda r: (r["id"].rsplit(":", 1)[0], int(r["id"].rsplit(":", 1)[1])))
    with open(os.path.join(out_dir, "repair-results.jsonl"), "w") as f:
        for r in results:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")
    kinds = sorted({r["kind"] for r in results})
    head = ["kind", "mutants", "status 0", "status 18", "refused", "copy clean", "rows", "intact", "changed",
            "as damaged", "lost", "rows, pages undamaged", "lost, page undamaged", "recovered %",
            "pages undamaged: recovered %", "system rows given back %", "broken", "faults"]
    lines = ["| " + " | ".join(head) + " |", "|---|" + "---:|" * (len(head) - 1)]
    for kind in kinds + ["all"]:
        of = [r for r in results if kind in ("all", r["kind"])]
        rows = sum(r["rows"] for r in of)
        given = sum(r["intact"] + r["changed"] for r in of if r["status"] in (0, 18))
        undamaged = sum(r["undamaged_rows"] for r in of)
        lost_undamaged = sum(r["lost_undamaged"] for r in of)
        cells = [kind, len(of), sum(r["status"] == 0 for r in of), sum(r["status"] == 18 for r in of),
                 sum(r["status"] not in (0, 18) for r in of),
                 sum(r["status"] in (0, 18) and not any("jetcheck" in b for b in r["broken"]) for r in of), rows,
                 sum(r["intact"] for r in of), sum(r["changed"] for r in of), sum(r.get("as_read", 0) for r in of),
                 sum(r["lost"] for r in of if r["status"] in (0, 18)), undamaged, lost_undamaged,
                 f"{100.0 * given / rows:.2f}" if rows else "-",
                 f"{100.0 * (undamaged - lost_undamaged) / undamaged:.2f}" if undamaged else "-",
                 f"{100.0 * sum(r['system_given'] for r in of) / max(1, sum(r['system_rows'] for r in of)):.2f}",
                 sum(bool(r["broken"]) for r in of),
                 sum(bool(r["faults"] or r["source_changed"]) for r in of)]
        lines.append("| " + " | ".join(str(c) for c in cells) + " |")
    statuses = {}
    for r in results:
        statuses[r["status"]] = statuses.get(r["status"], 0) + 1
    lines += ["", "exit statuses: " + ", ".join(f"{k}: {v}" for k, v in sorted(statuses.items(), key=str))]
    bad = [r for r in results if r["faults"] or r["source_changed"] or r["broken"]]
    if bad:
        lines += ["", "Findings (write one with `fuzz/mutate_campaign.py --write ID FILE`):"]
        for r in bad:
            why = r["faults"] + (["source changed"] if r["source_changed"] else []) + r["broken"]
            lines.append(f"- `{r['id']}` ({r['what']}): status {r['status']}: {'; '.join(why)}")
    report = "\n".join(lines)
    with open(os.path.join(out_dir, "repair-report.md"), "w") as f:
        f.write(report + "\n")
    print(report)
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--per-file", type=int, default=200)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "native-asan"))
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "mutate"))
    ap.add_argument("--files", nargs="*", default=FILES)
    ap.add_argument("--write", nargs=2, metavar=("ID", "FILE"))
    ap.add_argument("--agree", action="store_true")
    ap.add_argument("--repair", action="store_true")
    a = ap.parse_args()

    if a.write:
        name, i = a.write[0].rsplit(":", 1)
        rel = next(f for f in FILES if name_of(f) == name)
        original = load(rel)
        data, what = make_mutant(original, Layout(original), name, int(i))
        with open(a.write[1], "wb") as f:
            f.write(data)
        print(what)
        return 0

    bin_dir = os.path.join(a.build, "bin")
    for tool in ("jetcheck", "jetcompact", "jetdump"):
        if not os.access(os.path.join(bin_dir, tool), os.X_OK):
            sys.exit(f"mutate_campaign: {tool} not found in {bin_dir} (./scripts/build native-asan)")
    if a.agree:
        return agreement(a.files, a.per_file, a.jobs, bin_dir)
    if a.repair:
        return repair_campaign(a.files, a.per_file, a.jobs, bin_dir, a.out)
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="qv-mutate-")
    results = []
    try:
        def jobs():
            for rel in a.files:
                name = name_of(rel)
                original = load(rel)
                layout = Layout(original)
                path = os.path.join(work, "original-" + name)
                with open(path, "wb") as f:
                    f.write(original)
                original_hash = mdbtools_hash(path)
                for i in range(a.per_file):
                    data, what = make_mutant(original, layout, name, i)
                    yield (name, i, data, what, target_of(original, data), work, bin_dir, original_hash)

        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            pending = set()
            for job in jobs():
                pending.add(pool.submit(try_mutant, job))
                if len(pending) >= a.jobs * 4:
                    done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                    results.extend(f.result() for f in done)
                    print(f"\r{len(results)} mutants", end="", file=sys.stderr, flush=True)
            results.extend(f.result() for f in concurrent.futures.as_completed(pending))
        print(file=sys.stderr)
        # mdbtools can take over a minute on some damaged files when every core is busy: a
        # difference that rests on a timed-out read is taken again alone, with more time.
        again = {r["id"] for r in results if r.get("copy_reads_as") == "neither" and
                 "HANG" in (r["copy_hash"], r["mutant_hash"])}
        if again:
            print(f"{len(again)} mutants read again by mdbtools alone", file=sys.stderr)
            redo = [try_mutant(job, hash_timeout=600) for job in jobs() if f"{job[0]}:{job[1]}" in again]
            results = [r for r in results if r["id"] not in again] + redo
    finally:
        shutil.rmtree(work, ignore_errors=True)

    results.sort(key=lambda r: (r["id"].rsplit(":", 1)[0], int(r["id"].rsplit(":", 1)[1])))
    with open(os.path.join(a.out, "results.jsonl"), "w") as f:
        for r in results:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")

    def count(pred):
        return sum(1 for r in results if pred(r))

    rows = [
        ("mutants", len(results)),
        ("crashes, hangs or sanitizer reports", count(lambda r: r["faults"])),
        ("sources changed (sha256 before/after)", count(lambda r: r["source_changed"])),
        ("jetcheck: no damage found (exit 0)", count(lambda r: r["check"] == 0)),
        ("jetcompact accepted (exit 0)", count(lambda r: r["compact"] == 0)),
        ("accepted, copy reads as the original under mdbtools", count(lambda r: r.get("copy_reads_as") == "original")),
        ("accepted, copy reads as the mutant under mdbtools", count(lambda r: r.get("copy_reads_as") == "mutant")),
        ("accepted, copy reads differently from both", count(lambda r: r.get("copy_reads_as") == "neither")),
    ]
    refusals = {}
    for r in results:
        if r["compact"] not in (0, None):
            refusals[r["compact"]] = refusals.get(r["compact"], 0) + 1
    lines = ["| | count |", "|---|---:|"] + [f"| {k} | {v} |" for k, v in rows]
    # The same outcomes by the kind of page the damage hit.
    outcomes = [
        ("faults", lambda r: r["faults"] or r["source_changed"]),
        ("check clean", lambda r: r["check"] == 0),
        ("refused", lambda r: r["compact"] not in (0, None)),
        ("as original", lambda r: r.get("copy_reads_as") == "original"),
        ("as mutant", lambda r: r.get("copy_reads_as") == "mutant"),
        ("neither", lambda r: r.get("copy_reads_as") == "neither"),
    ]
    targets = sorted({r["target"] for r in results}, key=lambda t: (KINDS + ["truncation", "unchanged"]).index(t))
    lines += ["", "| damage on | mutants | " + " | ".join(o for o, _ in outcomes) + " |",
              "|---|" + "---:|" * (len(outcomes) + 1)]
    for t in targets:
        of = [r for r in results if r["target"] == t]
        lines.append(f"| {t} | {len(of)} | " + " | ".join(str(sum(1 for r in of if p(r))) for _, p in outcomes) + " |")
    lines += ["", "jetcompact exit status of the refused mutants: " +
              ", ".join(f"{k}: {v}" for k, v in sorted(refusals.items()))]
    findings = [r for r in results if r["faults"] or r["source_changed"] or r.get("copy_reads_as") == "neither"]
    if findings:
        lines += ["", "Findings (write one with `fuzz/mutate_campaign.py --write ID FILE`):"]
        for r in findings:
            why = r["faults"] + (["source changed"] if r["source_changed"] else []) + \
                (["copy reads differently from both"] if r.get("copy_reads_as") == "neither" else [])
            lines.append(f"- `{r['id']}` ({r['what']}): {', '.join(why)}")
    report = "\n".join(lines)
    with open(os.path.join(a.out, "report.md"), "w") as f:
        f.write(report + "\n")
    print(report)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
