#!/usr/bin/env python3
"""Learns the sort codes of the General text sort order (LCID 1033) from stored index keys.

  tools/derive_text_codes.py SAMPLES.tsv... > src/jet/index/general_sort_codes.cpp

The samples are what tools/text_key_samples prints for each database: every index entry with
a text column, the row's text beside the stored key. A General text key part holds, for the
(at most 255, trailing spaces dropped) characters of the value:
  the inline codes of every character, 01,
  the extra codes (one run per character that has inline codes, 02 for none, trailing 02s
    dropped),
  and, when some character is unprintable, 01 01 01 and per such character its offset
  (7 + 4 x position, with 0x8000 set, big-endian), 06 and its unprintable codes,
  then 00 (descending: the bytes after the flag inverted, then 00).
A character's codes are learned from keys in which it is the only character not yet known
(trying every small length of its three code runs, and keeping the fits), then, for keys of
several unknown characters that all fit one inline length and no other codes (Chinese text),
from an even split, and last, for keys of several unknown characters of different shapes, from
a search of every way to give each one its codes, kept when exactly one way explains the whole
key (unprintable characters among printable ones). Every learned character must then
re-encode every key whose characters are all known; a character in a key that does not
re-encode is dropped, and so is a character learned two different ways. What is never learned
is left out: the check compares keys holding such characters by order and coverage only.
"""
import collections
import itertools
import sys

MAX_CHARS = 255
NONE = None


def text_parts(key_columns, values, key):
    """Yields (code units, ascending body) for each General text column part of the key."""
    cols = key_columns.split(',')
    vals = values.split(',')
    at = 0
    for col, val in zip(cols, vals):
        asc = col.endswith('A')
        if col.startswith('N'):
            if val == '?':
                return
            part = bytes.fromhex(val)
            if key[at:at + len(part)] != part:
                return
            at += len(part)
            continue
        if val == '-':
            if at >= len(key) or key[at] != (0x00 if asc else 0xFF):
                return
            at += 1
            continue
        if at >= len(key) or key[at] != (0x7F if asc else 0x80):
            return
        end = key.find(b'\x00' if asc else b'\xff', at + 1)
        if end < 0:
            return
        body = key[at + 1:end]
        if not asc:
            body = bytes(~b & 0xFF for b in body)
            if end + 1 >= len(key) or key[end + 1] != 0x00:
                return
            at = end + 2
        else:
            at = end + 1
        if col.startswith('T1033'):
            units = [int(val[i:i + 4], 16) for i in range(0, len(val), 4)]
            yield units, list(body)


def index_units(units):
    units = units[:MAX_CHARS]
    while units and units[-1] == 0x20:
        units.pop()
    return units


def encode(units, table):
    """The ascending body (without the final 00); bytes may be wildcards (ints >= 256)."""
    inline, extras, unprint = [], [], []
    extra_chars = 0
    have_extras = False
    offset = 0
    for u in units:
        inl, units, extra, unp = table[u]
        here = offset
        inline += inl
        offset += units
        if extra is not NONE:
            have_extras = True
            if extra_chars < here:
                extras += [2] * (here - extra_chars)
                extra_chars = here
            extras += extra
            extra_chars += 1
        if unp is not NONE:
            at = len(extras) + (here - extra_chars) if have_extras else here
            v = (7 + 4 * at) | 0x8000
            unprint += [v >> 8, v & 0xFF, 6] + list(unp)
    while extras and extras[-1] == 2:
        extras.pop()
    out = inline + [1] + extras
    if unprint:
        out += [1, 1, 1] + unprint
    return out


def fit(pattern, body):
    """Wildcard values bound by matching pattern against body, or None."""
    if len(pattern) != len(body):
        return None
    bound = {}
    for p, b in zip(pattern, body):
        if p >= 256:
            if bound.setdefault(p, b) != b:
                return None
        elif p != b:
            return None
    return bound


def hypotheses():
    """(inline codes, positions taken, extra codes, unprintable codes): lengths to try."""
    for n_inline in range(0, 5):
        for units in ((0,) if n_inline == 0 else (1, 2) if n_inline >= 2 else (1,)):
            for n_extra in (NONE, 1, 2):
                for n_unp in (NONE, 1, 2):
                    if n_inline == 0 and n_extra is NONE and n_unp is NONE:
                        continue
                    if units == 2 and n_extra is not NONE:
                        continue
                    yield n_inline, units, n_extra, n_unp


def symbolic(h, w=None):
    n_inline, units, n_extra, n_unp = h
    w = w or itertools.count(256)
    return ([next(w) for _ in range(n_inline)], units,
            NONE if n_extra is NONE else [next(w) for _ in range(n_extra)],
            NONE if n_unp is NONE else [next(w) for _ in range(n_unp)])


def concrete(sym, bound):
    inl, units, extra, unp = sym
    def c(xs):
        return NONE if xs is NONE else tuple(bound[x] for x in xs)
    return (c(inl), units, c(extra), c(unp))


def plausible(props):
    inl, units, extra, unp = props
    # Codes never hold the terminators, and inline codes never the end-of-codes byte.
    return all(b >= 2 for b in inl) and all(b not in (0, 1) for b in (extra or ()) + (unp or ()))


def learn_single(samples, table):
    """Characters that are the only unknown one in some key: the codes that fit every such key."""
    fits = {}
    for units, body in samples:
        unknown = {u for u in units if u not in table}
        if len(unknown) != 1:
            continue
        u = unknown.pop()
        here = set()
        for h in hypotheses():
            sym = symbolic(h)
            trial = dict(table)
            trial[u] = sym
            bound = fit(encode(units, trial), body)
            if bound is not None:
                props = concrete(sym, bound)
                if plausible(props):
                    here.add(props)
        fits[u] = fits[u] & here if u in fits else here
    found = {}
    for u, f in fits.items():
        one = settle_units(f)
        if one:
            found[u] = one
    return found


def settle_units(fits):
    """The one fit, or, when the keys do not tell how many positions a run of inline codes
    takes, the fit taking one (as all characters of two inline codes do whose keys tell, but ß)."""
    if len({(p[0], p[2], p[3]) for p in fits}) != 1:
        return None
    return min(fits, key=lambda p: p[1])


def learn_even(samples, table):
    """Keys of several unknown characters that fit one shape of codes shared by all of them."""
    shapes = [h for h in hypotheses() if h[0] > 0 and h[3] is NONE]
    found = {}
    for units, body in samples:
        unknown = sorted({u for u in units if u not in table})
        if len(unknown) < 2:
            continue
        fits = []
        for h in shapes:
            trial = dict(table)
            w = itertools.count(256)
            sym = {u: symbolic(h, w) for u in unknown}
            trial.update(sym)
            bound = fit(encode(units, trial), body)
            if bound is not None:
                props = {u: concrete(s, bound) for u, s in sym.items()}
                if all(plausible(p) for p in props.values()):
                    fits.append(props)
        if len({tuple(sorted((u, (p[0], p[2], p[3])) for u, p in f.items())) for f in fits}) != 1:
            continue
        for u, p in min(fits, key=lambda f: max(p[1] for p in f.values())).items():
            if found.setdefault(u, p) != p:
                found[u] = 'conflict'
    return {u: p for u, p in found.items() if p != 'conflict'}


def sections(body):
    """The inline codes, extra codes and unprintable entries of a key body, or None."""
    if 1 not in body:
        return None
    end = body.index(1)
    inline, rest = body[:end], body[end + 1:]
    if 1 not in rest:
        return inline, rest, []
    end = rest.index(1)
    extras, rest = rest[:end], rest[end:]
    if rest[:3] != [1, 1, 1]:
        return None
    return inline, extras, rest[3:]


def learn_search(samples, table):
    """Keys of several unknown characters of different shapes: every way to give each unknown
    character up to two inline codes, an extra code and an unprintable code, read from the
    key's sections in turn, is counted (one position per inline run); kept when exactly one
    explains the whole key."""
    found = {}
    for units, body in samples:
        unknown = {u for u in units if u not in table}
        if len(unknown) < 2 or (parts := sections(body)) is None:
            continue
        inline, extras_want, unprint_want = parts
        later = [set(units[i:]) for i in range(len(units) + 1)]

        def options(u, ip, chosen):
            if u in table:
                return [table[u]]
            if u in chosen:
                return [chosen[u]]
            out = []
            for n in (0, 1, 2):
                codes = tuple(inline[ip:ip + n])
                if len(codes) < n or any(b < 2 for b in codes):
                    continue
                for extra in (NONE, 'read'):
                    for unp in (NONE, 'read'):
                        if n or extra is not NONE or unp is not NONE:
                            out.append((codes, 1 if n else 0, extra, unp))
            return out

        def advance(state, props):
            """The state after a character with `props` ('read': codes taken from the key), or None."""
            ip, position, n_ex, ec, he, n_un = state
            inl, pos, extra, unp = props
            if tuple(inline[ip:ip + len(inl)]) != tuple(inl):
                return None
            here = position
            if extra is not NONE:
                he = True
                if ec < here:
                    if any(k < len(extras_want) and extras_want[k] != 2 for k in range(n_ex, n_ex + here - ec)):
                        return None
                    n_ex += here - ec
                    ec = here
                if extra == 'read':
                    if n_ex >= len(extras_want) or extras_want[n_ex] in (0, 1, 2):
                        return None
                    extra = (extras_want[n_ex],)
                for k, b in enumerate(extra):
                    if (extras_want[n_ex + k] if n_ex + k < len(extras_want) else 2) != b:
                        return None
                n_ex += len(extra)
                ec += 1
            if unp is not NONE:
                at = n_ex + (here - ec) if he else here
                v = (7 + 4 * at) | 0x8000
                if unprint_want[n_un:n_un + 3] != [v >> 8, v & 0xFF, 6]:
                    return None
                if unp == 'read':
                    if n_un + 3 >= len(unprint_want) or unprint_want[n_un + 3] in (0, 1):
                        return None
                    unp = (unprint_want[n_un + 3],)
                if unprint_want[n_un + 3:n_un + 3 + len(unp)] != list(unp):
                    return None
                n_un += 3 + len(unp)
            props = (tuple(inl), pos, NONE if extra is NONE else tuple(extra), NONE if unp is NONE else tuple(unp))
            return (ip + len(inl), position + pos, n_ex, ec, he, n_un), props

        memo = {}

        def count(i, state, chosen):
            """Ways (0, 1 or 2 for more) to explain the key from character i on."""
            key = (i, state, frozenset((u, p) for u, p in chosen.items() if u in later[i]))
            if key in memo:
                return memo[key]
            if i == len(units):
                ip, _, n_ex, _, _, n_un = state
                ways = int(ip == len(inline) and n_un == len(unprint_want) and
                           all(b == 2 for b in extras_want[n_ex:]))
            else:
                ways = 0
                u = units[i]
                for opt in options(u, state[0], chosen):
                    step = advance(state, opt)
                    if step is None:
                        continue
                    nxt, props = step
                    ways += count(i + 1, nxt, chosen if u in table or u in chosen else {**chosen, u: props})
                    if ways > 1:
                        break
            memo[key] = min(ways, 2)
            return memo[key]

        sys.setrecursionlimit(10000)
        start = (0, 0, 0, 0, False, 0)
        if count(0, start, {}) != 1:
            continue
        # Walk the one way through.
        i, state, chosen = 0, start, {}
        while i < len(units):
            u = units[i]
            for opt in options(u, state[0], chosen):
                step = advance(state, opt)
                if step is None:
                    continue
                nxt, props = step
                trial = chosen if u in table or u in chosen else {**chosen, u: props}
                if count(i + 1, nxt, trial) == 1:
                    i, state, chosen = i + 1, nxt, trial
                    break
        for u, p in chosen.items():
            if found.setdefault(u, p) != p:
                found[u] = 'conflict'
    return {u: p for u, p in found.items() if p != 'conflict'}


def verify(samples, table, learned):
    """Drops learned characters of keys that do not re-encode; True when nothing was dropped."""
    bad = set()
    for units, body in samples:
        if all(u in table for u in units) and encode(units, table) != body:
            bad |= {u for u in units if u in learned}
    for u in bad:
        del table[u]
        learned.discard(u)
    return not bad


def main(paths):
    samples = []
    for path in paths:
        for line in open(path, encoding='utf-8'):
            fields = line.rstrip('\n').split('\t')
            if len(fields) != 5:
                continue
            for units, body in text_parts(fields[2], fields[3], bytes.fromhex(fields[4])):
                samples.append((index_units(units), body))
    # Distinct samples only; a value stored many times teaches nothing new.
    seen = {}
    for units, body in samples:
        seen.setdefault((tuple(units), tuple(body)), (units, body))
    samples = list(seen.values())
    table, learned, refused = {}, set(), set()
    while True:
        new = {}
        for learn in (learn_single, learn_even, learn_search):
            new = {u: p for u, p in learn(samples, table).items() if u not in refused}
            if new:
                break
        if not new:
            break
        table.update(new)
        learned |= set(new)
        while not verify(samples, table, learned):
            pass
        refused |= set(new) - set(table)
    known = sum(1 for units, _ in samples if all(u in table for u in units))
    sys.stderr.write('%d characters learned from %d distinct keys (%d of them fully known)\n'
                     % (len(table), len(samples), known))
    write_table(table)


def write_table(table):
    def run(xs):
        return '-1, {}' if xs is NONE else '%d, {%s}' % (len(xs), ', '.join('0x%02X' % b for b in xs))
    print('// The sort codes of the General text sort order (LCID 1033) for the characters whose codes')
    print('// were learned from the test corpus\'s stored keys: made by tools/derive_text_codes.py, which')
    print('// says how. Generated; rerun it rather than edit.')
    print('#include "jet/index/text_key.h"')
    print()
    print('#include <iterator>')
    print()
    print('namespace jet {')
    print()
    print('// {character, inline codes, positions they take, extra codes, unprintable codes}; -1 = none')
    print('const GeneralSortCode kGeneralSortCodes[] = {')
    for u in sorted(table):
        inl, units, extra, unp = table[u]
        print('    {0x%04X, %d, {%s}, %d, %s, %s},' % (
            u, len(inl), ', '.join('0x%02X' % b for b in inl), units, run(extra), run(unp)))
    print('};')
    print('const std::size_t kGeneralSortCodeCount = std::size(kGeneralSortCodes);')
    print()
    print('}  // namespace jet')


if __name__ == '__main__':
    main(sys.argv[1:])
