#!/usr/bin/env python3
"""Derives the key codes of the General text sort order (LCID 1033) for every UTF-16 code unit
from the stored index keys of the test corpus, checks them against every stored General key,
and writes them as src/jet/index/general_sort_codes.cpp:

  tools/derive_text_codes.py [--samples BIN/text_key_samples] [--corpus DIR] > src/jet/index/general_sort_codes.cpp

It runs text_key_samples (default build/native/bin/text_key_samples) over the corpus (default
../shared/corpus): sortorder/general_codes_single (one row per code unit: each character's key
alone), sortorder/general_codes_pairs (mixed strings), real/ and generated/. What it found goes
to stderr; it exits 1, writing nothing, when some stored key is not explained.

A key part holds, for the value's first 255 code units with trailing U+0020s dropped:
  the inline codes of every character, 01;
  the extra codes (accents): from the first character that has any, one code per position
    (02 where a position has none; a character with inline codes takes one position),
    trailing 00-02 dropped; a modifier (combining marks, kana voicing marks) adds its value
    to the last extra code, or, with none written yet, is written as one that unprintable
    offsets do not count;
  when some character is kana or unprintable: 01 01, then for kana the kana codes (2 bits a
    kana, 2 small or 3 not, three to a byte after 0x80, trailing 3s dropped) and FF 02 80 FF 80,
    then with unprintable characters (FF after kana codes) 01 and per unprintable character
    its offset (7 + 4 x its position, or once extra codes exist the extra codes written
    before it plus the positions since, with 0x8000 set, big-endian), 06 and its code;
  then 00 (descending: the bytes after the flag inverted, then 00).
What the single file's keys show alone, the tool reads off: inline codes, extra codes, kana
and unprintable codes; a character with an extra code and no inline code is a modifier. What
they do not show, it learns from the keys of several characters, trying each reading against
the keys holding the character: one whose key alone is empty is ignored, a trimmed space
(its inline code learned) or a modifier of 1 or 2 (which adds nothing alone). An expansion (a
letter whose inline codes are several letters', as ß's are "ss") takes one position in all,
or one per letter: the files disagree (Northwind counts its ß per letter, the sortorder
files one position), so the table keeps its letters, keys are computed with one position and
the check takes either. The tool says, per expansion and file, how the keys that tell count
it, and names every character where real/ (written by Access) and the sortorder files differ.
U+0000 and the surrogates have no key in any file: they are left unknown, and keys holding
them are not computed.
"""
import argparse
import collections
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

MAX_CHARS = 255
# No key shows U+0000 (the single file starts at U+0001) nor the surrogates: they stay unknown.
UNSHOWN = {0} | set(range(0xD800, 0xE000))
PASSWORDS = {'mdb-reader__V2000_with-password.mdb': 'password', 'ucanaccess__password.mdb': 'ucanaccess'}
KANA_END = [0xFF, 0x02, 0x80, 0xFF, 0x80]


class Codes:
    """One character's codes."""
    __slots__ = ('inline', 'letters', 'expansion', 'extra', 'modifier', 'unprintable', 'kana', 'trimmed')

    def __init__(self, inline=b'', extra=None, modifier=None, unprintable=None, kana=None):
        self.inline = bytes(inline)
        self.letters = 1 if inline else 0  # positions taken (an expansion: its letters)
        self.expansion = False  # counted one position in all, or `letters`
        self.extra = extra
        self.modifier = modifier
        self.unprintable = unprintable
        self.kana = kana
        self.trimmed = False  # dropped where it ends the value

    def copy(self, **changes):
        c = Codes()
        for f in Codes.__slots__:
            setattr(c, f, changes.get(f, getattr(self, f)))
        return c

    def ignored(self):
        return not self.inline and self.extra is None and self.modifier is None and \
            self.unprintable is None and self.kana is None


def encode(units, table, whole=False):
    """The ascending key part's bytes between the flag and the final 00; `whole`: expansions
    take one position."""
    units = units[:MAX_CHARS]
    while units and table[units[-1]].trimmed:
        units = units[:-1]
    inline, unprint, kana = bytearray(), bytearray(), []
    extras = None  # bytearray once a character with extra codes or a modifier came
    position = filled = prefix = 0  # positions so far; positions the extras cover; uncounted
    for u in units:
        c = table[u]
        here = position
        inline += c.inline
        position += 1 if whole and c.expansion else c.letters
        if c.extra is not None or c.modifier is not None:
            if extras is None:
                extras = bytearray()
            if filled < here:
                extras += bytes([2] * (here - filled))
                filled = here
            if c.extra is not None:
                extras += c.extra
                filled += 1 if whole and c.expansion else c.letters
            elif extras:
                extras[-1] = (extras[-1] + c.modifier) & 0xFF
            else:
                extras.append(c.modifier)
                prefix = 1
        if c.unprintable is not None:
            at = here if extras is None else len(extras) + (here - filled) - prefix
            v = (7 + 4 * at) | 0x8000
            unprint += bytes([v >> 8, v & 0xFF, 6]) + c.unprintable
        if c.kana is not None:
            kana.append(c.kana)
    out = inline + b'\x01'
    if extras:
        e = bytes(extras).rstrip(b'\x00\x01\x02')
        out += e
    if kana or unprint:
        out += b'\x01\x01'
        if kana:
            while kana and kana[-1] == 3:
                kana.pop()
            for i in range(0, len(kana), 3):
                b = 0x80
                for k, f in enumerate(kana[i:i + 3]):
                    b |= f << (2 * (2 - k))
                out.append(b)
            out += bytes(KANA_END)
            if unprint:
                out.append(0xFF)
        if unprint:
            out += b'\x01' + unprint
    return bytes(out)


def key_of(entry, table, whole=False):
    """The whole key of an entry (columns, values), or None when a column is not General text
    or a number whose part the sampler computed."""
    out = bytearray()
    for col, val in entry:
        ascending = col.endswith('A')
        if val == '-':
            out.append(0x00 if ascending else 0xFF)
        elif col.startswith('N'):
            if val == '?':
                return None
            out += bytes.fromhex(val)
        elif col.startswith('T1033'):
            units = [int(val[i:i + 4], 16) for i in range(0, len(val), 4)]
            if any(u in UNSHOWN for u in units[:MAX_CHARS]):
                return None
            body = encode(units, table, whole)
            out += (b'\x7f' + body) if ascending else (b'\x80' + bytes(~b & 0xFF for b in body + b'\x00'))
            out.append(0)
        else:
            return None
    return bytes(out)


def text_units(entry):
    return [[int(v[i:i + 4], 16) for i in range(0, len(v), 4)] for c, v in entry if c.startswith('T1033') and v != '-']


# ---- reading the corpus

def run_samples(sampler, corpus):
    """{source: [(file, entry, stored key)]} for entries of indexes with a General text column;
    sources: 'single' (the single file's table Chars), 'sortorder' (the rest of both files),
    'real', 'generated'."""
    files = []
    for folder in ('sortorder', 'real', 'generated'):
        for name in sorted(os.listdir(os.path.join(corpus, folder))):
            if name.endswith('.mdb') or name.endswith('.mdb.gz'):
                files.append((folder, name))
    out = collections.defaultdict(list)
    with tempfile.TemporaryDirectory() as tmp:
        for folder, name in files:
            path = os.path.join(corpus, folder, name)
            if name.endswith('.gz'):
                name = name[:-3]
                with gzip.open(path) as src, open(os.path.join(tmp, name), 'wb') as dst:
                    shutil.copyfileobj(src, dst)
                path = os.path.join(tmp, name)
            cmd = [sampler] + (['--password', PASSWORDS[name]] if name in PASSWORDS else []) + [path]
            text = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
            single = folder == 'sortorder' and 'single' in name
            for line in text.splitlines():
                table_name, _, cols, vals, key = line.split('\t')
                if 'T1033' in cols:
                    source = 'single' if single and table_name == 'Chars' else folder
                    out[source].append((name, tuple(zip(cols.split(','), vals.split(','))), bytes.fromhex(key)))
            if path.startswith(tmp):
                os.remove(path)
    return out


# ---- what each character's key alone shows

def read_alone(body):
    """A character's codes from its key alone (the bytes between flag and final 00)."""
    end = body.index(1)
    inline, rest = body[:end], body[end + 1:]
    end = rest.find(1)
    extra, rest = (rest, b'') if end < 0 else (rest[:end], rest[end:])
    c = Codes(inline)
    if extra:
        if inline:
            c.extra = bytes(extra)
        elif len(extra) == 1:
            c.modifier = extra[0]  # alone, a modifier is the first extra code
        else:
            raise ValueError('extra codes without inline codes: ' + body.hex())
    if rest:
        if rest[:2] != b'\x01\x01':
            raise ValueError('unexpected key: ' + body.hex())
        rest = rest[2:]
        if rest[:1] == b'\x01':
            if rest[1:4] != b'\x80\x07\x06':
                raise ValueError('unprintable code not at position 0: ' + body.hex())
            c.unprintable = bytes(rest[4:])
        else:
            end = rest.index(bytes(KANA_END))
            if rest[end + 5:] or end > 1:
                raise ValueError('unexpected kana codes: ' + body.hex())
            c.kana = 3 if end == 0 else rest[0] >> 4 & 3
    return c


def single_table(entries):
    """Codes for every code unit from the single file (those unshown: none)."""
    table = {}
    for name, entry, key in entries:
        (col, val), = [(c, v) for c, v in entry]
        if val == '-':
            continue
        units = [int(val[i:i + 4], 16) for i in range(0, len(val), 4)]
        body = key[1:-1]
        if len(units) == 1:
            table[units[0]] = read_alone(body)
        elif not units:
            # U+FEFF is stored as FF FE, the mark of compressed text, and reads back empty.
            table[None] = read_alone(body)
    missing = [u for u in range(0x10000) if u not in table and u not in UNSHOWN]
    if None in table:
        if len(missing) != 1:
            raise SystemExit('cannot tell which character reads back empty: %d missing' % len(missing))
        table[missing.pop()] = table.pop(None)
    if missing:
        raise SystemExit('no key alone for %d code units, e.g. U+%04X' % (len(missing), missing[0]))
    for u in UNSHOWN:
        table[u] = Codes()
    return table


# ---- what only keys of several characters show

def decide_empty(table, samples):
    """Characters whose key alone is empty: ignored, a trimmed space, or a modifier of 1 or 2
    (which adds nothing alone), decided by the keys holding them, the others as read so far.
    Returns {char: reading} for those not ignored."""
    open_ = {u for u, c in table.items() if c.ignored() and u not in UNSHOWN}
    holding = collections.defaultdict(list)
    for entry, key in samples:
        for u in {x for units in text_units(entry) for x in units[:MAX_CHARS]} & open_:
            holding[u].append((entry, key))

    def fitting(u, codes, keys):
        table[u] = codes
        return sum(key_of(e, table) == k for e, k in keys)

    decided = {}
    changed = True
    while changed:
        changed = False
        for u in sorted(holding):
            keys, now = holding[u], table[u]
            now_fits = fitting(u, now, keys)
            if now_fits == len(keys):
                continue
            readings = [('ignored', Codes())] + [('modifier %d' % m, Codes(modifier=m)) for m in (1, 2)]
            # A space's code: those that explain one of the first keys it does not.
            unexplained = [(e, k) for e, k in keys if key_of(e, table) != k][:3]
            readings += [('space %02X' % code, Codes(bytes([code])).copy(trimmed=True)) for code in range(3, 256)
                         if fitting(u, Codes(bytes([code])).copy(trimmed=True), unexplained)]
            # The first reading that fits every key, else the one fitting most: keys that some
            # other character's rule explains are left to the check at the end.
            best, best_fits = (decided.get(u, 'ignored'), now), now_fits
            for name, codes in readings:
                fits = fitting(u, codes, keys)
                if fits > best_fits:
                    best, best_fits = (name, codes), fits
                if fits == len(keys):
                    break
            table[u] = best[1]
            if best[1] is not now:
                decided[u] = best[0]
                changed = True
    return {u: n for u, n in decided.items() if n != 'ignored'}


def expansions(table):
    """Letters whose inline codes are those of several letters, with them: those of no extra
    codes, for only their keys depend on how their positions are counted."""
    letters = {c.inline: u for u, c in table.items() if c.inline and c.extra is None and c.kana is None}

    def split(b):
        if not b:
            return []
        best = None
        for k in range(1, len(b) + 1):
            if b[:k] in letters and (rest := split(b[k:])) is not None:
                if best is None or len(rest) + 1 > len(best):
                    best = [b[:k]] + rest
        return best

    out = {}
    for u, c in table.items():
        if len(c.inline) >= 2 and c.extra is None and (parts := split(c.inline)) and len(parts) >= 2:
            out[u] = [letters[p] for p in parts]
    return out


def count_expansions(table, found, samples):
    """Marks the expansions; for each, the keys that tell how it was counted (one position in
    all, or one per letter), per file: {char: {(file, counting): keys}}."""
    tally = collections.defaultdict(collections.Counter)
    for u, parts in found.items():
        table[u] = table[u].copy(letters=len(parts), expansion=True)
    for name, entry, key in samples:
        held = {x for units in text_units(entry) for x in units[:MAX_CHARS] if x in found}
        if not held:
            continue
        whole = key_of(entry, table, whole=True)
        for u in held:
            others = {x: table[x] for x in held if x != u}
            for x in others:
                table[x] = table[x].copy(letters=1)
            per_letter = key_of(entry, table)
            table.update(others)
            if whole != per_letter:
                counting = 'one position' if key == whole else 'per letter' if key == per_letter else 'neither'
                tally[u][name, counting] += 1
    return tally


def verify(table, by_source):
    """Per source: entries, equal (expansions one position in all), equal with expansions a
    position per letter, not computed; and up to 10 entries that do not re-encode."""
    counts, wrong = {}, []
    for source, samples in by_source.items():
        n = equal = per_letter = unknown = 0
        for name, entry, key in samples:
            n += 1
            want = key_of(entry, table, whole=True)
            if want is None:
                unknown += 1
            elif want == key:
                equal += 1
            elif key_of(entry, table) == key:
                per_letter += 1
            elif len(wrong) < 10:
                wrong.append((name, entry, key, want))
        counts[source] = (n, equal, per_letter, unknown)
    return counts, wrong


# ---- the C++ table

BLOCK = 4096
# The packed word (see general_sort_codes.h): bits 0-15 value, 16-23 extra code, 24-25 inline
# length, 26 one extra code, 27-28 kana (2, 3), 29 modifier, 30 unprintable, 31 a longer entry.
UNKNOWN = 0x8000FFFF


def pack(c, longs):
    simple_extra = c.extra is None or len(c.extra) == 1
    if len(c.inline) > 2 or not simple_extra or c.expansion or (c.unprintable and len(c.unprintable) != 1):
        entry = (c.inline, c.letters, c.expansion, c.extra)
        if c.kana is not None or c.modifier is not None or c.unprintable is not None:
            raise SystemExit('a longer entry with kana, modifier or unprintable codes')
        if entry not in longs:
            longs.append(entry)
        return 0x80000000 | longs.index(entry)
    w = len(c.inline) << 24 | int.from_bytes(c.inline, 'big')
    if c.extra is not None:
        w |= 1 << 26 | c.extra[0] << 16
    if c.kana is not None:
        w |= c.kana << 27
    if c.modifier is not None:
        w |= 1 << 29 | c.modifier
    if c.unprintable is not None:
        w |= 1 << 30 | c.unprintable[0]
    return w


def runs(words):
    """(count, first word, step 0 or 1) covering the words."""
    out = []
    for w in words:
        if out:
            n, first, step = out[-1]
            if n == 1 and w - first in (0, 1):
                out[-1] = (2, first, w - first)
                continue
            if first + n * step == w:
                out[-1] = (n + 1, first, step)
                continue
        out.append((1, w, 0))
    return out


def write_table(table, out):
    if any(c.trimmed for u, c in table.items() if u != 0x20) or not table[0x20].trimmed:
        raise SystemExit('a trimmed character other than U+0020')
    longs = []
    words = [UNKNOWN if u in UNSHOWN else pack(table[u], longs) for u in range(0x10000)]
    w = out.write
    w('// The key codes of the General text sort order (LCID 1033) for every UTF-16 code unit, as runs\n'
      '// of packed words (general_sort_codes.h). Generated by tools/derive_text_codes.py from the\n'
      '// corpus\'s stored keys; rerun it rather than edit:\n'
      '//   tools/derive_text_codes.py > src/jet/index/general_sort_codes.cpp\n'
      '#include "jet/index/general_sort_codes.h"\n\n'
      'namespace jet::general_codes {\n\nnamespace {\n\n'
      '// Per block of 4096 code units: "count:word" runs of one word, "count+word" runs whose word\n'
      '// grows by one a code unit (hex, comma-separated).\n')
    for b in range(0x10000 // BLOCK):
        head = 'constexpr Block kBlock%X = Expand(' % b
        text = ','.join('%x%s%x' % (n, '+' if step else ':', first) for n, first, step in
                        runs(words[b * BLOCK:(b + 1) * BLOCK]))
        if len(head) + len(text) + 4 <= 120:
            w('%s"%s");\n' % (head, text))
        else:
            w(head + '\n' + '\n'.join('    "%s"' % text[i:i + 110] for i in range(0, len(text), 110)) + ');\n')
    w('\n}  // namespace\n\nconst Block* const kBlocks[kBlockCount] = {\n')
    for row in range(0, 0x10000 // BLOCK, 8):
        w('    %s\n' % ' '.join('&kBlock%X,' % b for b in range(row, row + 8)))
    w('};\n\n// {inline codes, positions they take, counted per letter (else one), extra codes}\n'
      'const LongEntry kLongEntries[] = {\n')
    for inline, letters, expansion, extra in longs:
        e = extra or b''
        w('    {%d, {%s}, %d, %s, %d, {%s}},\n' % (
            len(inline), ', '.join('0x%02X' % x for x in inline), letters, 'true' if expansion else 'false',
            len(e), ', '.join('0x%02X' % x for x in e)))
    w('};\nconst std::size_t kLongEntryCount = std::size(kLongEntries);\n\n}  // namespace jet::general_codes\n')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--samples', default=os.path.join(here, '..', 'build', 'native', 'bin', 'text_key_samples'))
    p.add_argument('--corpus', default=os.path.join(here, '..', '..', 'shared', 'corpus'))
    args = p.parse_args()
    log = sys.stderr.write

    found = run_samples(args.samples, args.corpus)
    table = single_table(found['single'])
    by_source = {s: [(e, k) for _, e, k in found[s]] for s in found if s != 'single'}
    context = [x for s in ('real', 'sortorder', 'generated') for x in by_source[s]]
    log('%d code units read from their keys alone; keys of several characters: %s\n' % (
        0x10000 - len(UNSHOWN), ', '.join('%s %d' % (s, len(v)) for s, v in sorted(by_source.items()))))

    for u, reading in sorted(decide_empty(table, context).items()):
        log('U+%04X, empty alone, is a %s\n' % (u, reading))
    sortorder = {name for name, _, _ in found['sortorder']}
    real = {name for name, _, _ in found['real']}
    tally = count_expansions(table, expansions(table), [x for s in ('real', 'sortorder', 'generated') for x in found[s]])
    disagree = []
    for u in sorted(tally):
        said = ', '.join('%s %s: %d' % (name, c, n) for (name, c), n in sorted(tally[u].items()))
        log('U+%04X %s, an expansion of %d letters, counted: %s\n' % (u, chr(u), table[u].letters, said))
        by_access = {c for (name, c) in tally[u] if name in real}
        by_sortorder = {c for (name, c) in tally[u] if name in sortorder}
        if by_access - by_sortorder:
            disagree.append(u)
            log('  disagreement: files written by Access count U+%04X %s, the sortorder files %s\n' % (
                u, ' and '.join(sorted(by_access)), ' and '.join(sorted(by_sortorder)) or 'never tell'))
    in_real = {u for _, e, _ in found['real'] for units in text_units(e) for u in units[:MAX_CHARS]}
    log('real/: %d distinct characters in General keys; the sortorder files read them alike but %s\n' % (
        len(in_real), ', '.join('U+%04X' % u for u in disagree) or 'none'))

    counts, wrong = verify(table, found)
    for source, (n, equal, per_letter, unknown) in sorted(counts.items()):
        log('%s: %d entries, %d equal, %d equal with expansions counted per letter, %d not computed\n' % (
            source, n, equal, per_letter, unknown))
    for name, entry, key, want in wrong:
        log('  %s: %s stored %s, computed %s\n' % (name, entry, key.hex(), want.hex() if want else '-'))
    if wrong:
        sys.exit(1)
    write_table(table, sys.stdout)


if __name__ == '__main__':
    main()
