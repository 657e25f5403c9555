#!/usr/bin/env python3
"""guide_texts_test.py GUIDE SOURCE_DIR

Every program text the user guide quotes (in 「…」) must be one the program shows: a string
literal of the program's sources (C++ and the resource scripts, comments left out; adjacent
literals joined), whole or one of its lines. A literal with printf conversions (%u, %s,
%2.2f, %%) is matched as a pattern (see pattern() for which count). And the guide must
explain every state of the result column (the kRow... texts of the compaction rules).
"""
import pathlib
import re
import sys

QUOTE = re.compile(r"「([^」\n]*)」")
TOKEN = re.compile(
    r"""//[^\n]*|/\*.*?\*/|\d[\w']*|'(?:\\.|[^'\\\n])*'|"((?:\\.|[^"\\\n])*)"|\s+|.""", re.S)
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
CONVERSION = re.compile(r"%(%|[-+ #0]*(?:\d+)?(?:\.\d+)?(?:ll|l|z|I64)?([diouxXfeEgGcs]))")
ROW_STATE = re.compile(r'constexpr const char\* (kRow\w+) = "((?:\\.|[^"\\])*)"')


def unescape(body):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), body)


def literals(text):
    """The string literals of a C++ or resource source, adjacent ones joined."""
    found, current = [], None
    for match in TOKEN.finditer(text):
        token = match.group(0)
        if token.startswith('"'):
            current = (current or "") + unescape(match.group(1))
        elif token.isspace() or token.startswith("//") or token.startswith("/*"):
            continue
        elif current is not None:
            found.append(current)
            current = None
    if current is not None:
        found.append(current)
    return found


def pattern(text):
    """The regular expression of a format text, or None when it is none: a format needs text of
    its own beside the conversions, and Chinese text where a %s could stand for anything."""
    if not CONVERSION.search(text):
        return None
    own = CONVERSION.sub(lambda m: "%" if m.group(1) == "%" else "", text)
    if not own.strip() or ("%s" in text and not re.search(r"[^\x00-\x7f]", own)):
        return None
    parts, at = [], 0
    for m in CONVERSION.finditer(text):
        parts.append(re.escape(text[at:m.start()]))
        kind = m.group(2)
        if m.group(1) == "%":
            parts.append("%")
        elif kind in "diouxX":
            parts.append(r"-?\d+")
        elif kind in "feEgG":
            parts.append(r"-?\d+(?:\.\d+)?")
        else:
            parts.append(".+")
        at = m.end()
    parts.append(re.escape(text[at:]))
    return re.compile("".join(parts))


def program_texts(source_dir):
    exact, patterns = set(), []
    files = [p for p in sorted(source_dir.rglob("*")) if p.suffix in (".cpp", ".h", ".rc")]
    for path in files:
        for text in literals(path.read_text(encoding="utf-8")):
            for piece in [text] + re.split(r"[\r\n]+", text):
                piece = piece.strip()
                if not piece:
                    continue
                exact.add(piece)
                compiled = pattern(piece)
                if compiled:
                    patterns.append(compiled)
    return exact, patterns


def main():
    guide_path, source_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    guide = guide_path.read_text(encoding="utf-8")
    exact, patterns = program_texts(source_dir)
    quotes = [(guide.count("\n", 0, m.start()) + 1, m.group(1)) for m in QUOTE.finditer(guide)]
    failures = []
    if not quotes:
        failures.append(f"{guide_path.name} quotes no program text in 「…」")
    for line, quote in quotes:
        if quote not in exact and not any(p.fullmatch(quote) for p in patterns):
            failures.append(f"{guide_path.name}:{line}: 「{quote}」 is no text of the program")

    rules = (source_dir / "compact" / "compact_rules.h").read_text(encoding="utf-8")
    states = ROW_STATE.findall(rules)
    if not states:
        failures.append("compact/compact_rules.h: no result-column states found")
    quoted = {quote for _, quote in quotes}
    for name, text in states:
        if unescape(text) not in quoted:
            failures.append(f"{guide_path.name} does not explain the result state 「{unescape(text)}」 ({name})")

    for failure in failures:
        print(failure)
    print(f"{len(quotes)} quotes of program texts, {len(quotes) - sum('is no text' in f for f in failures)} "
          f"found among {len(exact)} texts and {len(patterns)} formats; {len(states)} result states")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
