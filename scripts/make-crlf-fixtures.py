#!/usr/bin/env python3
"""Derives every *.crlf-bom.* tool fixture from its *.realistic.* sibling.

The derived file is the realistic file byte for byte, with a UTF-8 byte-order mark in front and every
LF turned into CR LF, so a test that compares the two learns nothing but line breaks and the mark.
With --check nothing is written; the exit status says whether the committed files are up to date.
"""
import pathlib
import sys

BOM = b"\xef\xbb\xbf"
ROOT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "tools"


def derive(source: bytes, name: pathlib.Path) -> bytes:
    # A CR or a mark in the source would be doubled or kept, and the pair would no longer differ
    # only in line breaks.
    if b"\r" in source or source.startswith(BOM):
        sys.exit(f"{name}: a realistic fixture must use LF line breaks and no byte-order mark")
    return BOM + source.replace(b"\n", b"\r\n")


def main() -> int:
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit("usage: make-crlf-fixtures.py [--check]")
    stale = []
    sources = sorted(p for p in ROOT.rglob("*") if p.is_file() and ".realistic." in p.name)
    for source in sources:
        target = source.with_name(source.name.replace(".realistic.", ".crlf-bom."))
        wanted = derive(source.read_bytes(), source)
        if target.exists() and target.read_bytes() == wanted:
            continue
        stale.append(target)
        if not check:
            target.write_bytes(wanted)
    orphans = [
        p for p in ROOT.rglob("*")
        if p.is_file() and ".crlf-bom." in p.name
        and not p.with_name(p.name.replace(".crlf-bom.", ".realistic.")).exists()
    ]
    for path in orphans:
        print(f"{path.relative_to(ROOT)}: no realistic file to derive it from", file=sys.stderr)
    for path in stale:
        verb = "out of date" if check else "written"
        print(f"{path.relative_to(ROOT)}: {verb}", file=sys.stderr)
    if orphans or (check and stale):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
