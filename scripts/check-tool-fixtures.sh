#!/usr/bin/env bash
# Checks that every tool configuration fixture is valid in the format its tool reads, and that the
# CR LF + byte-order-mark variants are still exact derivations of their realistic files.
# Claude Code, Claude Desktop and WorkBuddy reject comments, so their files must be strict JSON;
# OpenCode and Gemini CLI read JSON with comments and trailing commas.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/make-crlf-fixtures.py --check
exec python3 - tests/fixtures/tools <<'PY'
import json
import pathlib
import re
import sys
import tomllib

BOM = b"\xef\xbb\xbf"
STRICT_JSON_TOOLS = {"cc", "cd", "wb"}
ENV_LINE = re.compile(r"^\s*(#.*)?$|^\s*(export )?[A-Za-z_][A-Za-z0-9_]*\s*=.*$")


def strip_jsonc(text):
    """Drops comments and trailing commas outside strings; everything else is passed through."""
    out = []
    pending_comma = False
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            if j >= n:
                raise ValueError("unterminated string")
            if pending_comma:
                out.append(",")
                pending_comma = False
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise ValueError("unterminated block comment")
            out.append(" ")
            i = j + 2
        elif c == ",":
            if pending_comma:
                raise ValueError("two commas in a row")
            pending_comma = True
            i += 1
        elif c.isspace():
            out.append(c)
            i += 1
        else:
            if pending_comma and c not in "}]":
                out.append(",")
            pending_comma = False
            out.append(c)
            i += 1
    return "".join(out)


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    dupes = {k for k in keys if keys.count(k) > 1}
    if dupes:
        raise ValueError(f"duplicate member {sorted(dupes)}")
    return dict(pairs)


def check(path, root):
    tool = path.relative_to(root).parts[0]
    raw = path.read_bytes()
    crlf_bom = ".crlf-bom." in path.name
    if crlf_bom:
        if not raw.startswith(BOM):
            return "no byte-order mark"
        raw = raw[len(BOM):]
        if re.search(rb"(?<!\r)\n", raw):
            return "a line break that is not CR LF"
    elif raw.startswith(BOM) or b"\r" in raw:
        return "only the crlf-bom variants may hold CR or a byte-order mark"
    text = raw.decode("utf-8")
    lf_text = text.replace("\r\n", "\n")
    if ".tabs." in path.name:
        if any(re.match(r"^ +\S", line) for line in lf_text.split("\n")):
            return "indented with spaces"
        if not re.search(r"^\t", lf_text, re.M):
            return "not indented with tabs"
    if ".one-line." in path.name and "\n" in lf_text.rstrip("\n"):
        return "more than one line"
    suffix = path.suffix
    if suffix == ".toml":
        tomllib.loads(text)
    elif suffix == ".env":
        bad = [n for n, line in enumerate(lf_text.split("\n"), 1) if not ENV_LINE.match(line)]
        if bad:
            return f"lines {bad} are neither blank, a comment nor an assignment"
    elif suffix in (".json", ".jsonc"):
        source = text if tool in STRICT_JSON_TOOLS else strip_jsonc(text)
        value = json.loads(source, object_pairs_hook=no_duplicates)
        if not isinstance(value, dict):
            return "root is not an object"
    else:
        return f"unknown format {suffix}"
    return None


root = pathlib.Path(sys.argv[1])
failures = 0
count = 0
for path in sorted(p for p in root.rglob("*") if p.is_file() and p.name != "README.md"):
    count += 1
    try:
        problem = check(path, root)
    except (ValueError, UnicodeDecodeError, tomllib.TOMLDecodeError) as error:
        problem = str(error)
    if problem:
        failures += 1
        print(f"{path}: {problem}", file=sys.stderr)
if failures:
    sys.exit(f"{failures} of {count} fixtures failed")
print(f"{count} tool fixtures valid")
PY
