#!/usr/bin/env python3
"""Doxygen's input filter for the public headers (include/korvalen/): turns
their plain comments into the documentation Doxygen reads, so that the
headers stay written as the rest of the system is.

  - the file's opening comment describes the file;
  - a comment right above a declaration documents it, and one above a run of
    declarations with no blank line between documents each of them (a
    member group);
  - a comment after a declaration on its line documents that declaration;
  - the section rules ("// ---- Delays ----") are dropped.

Every line stays on its line, so Doxygen's warnings name the header's own
line numbers.

    header_filter.py FILE     (prints the filtered FILE)
"""
import re
import sys

RULE = re.compile(r"^\s*// -{2,}")
COMMENT = re.compile(r"^(\s*)//(?!/)\s?(.*)$")
# A comment after code on the same line: the code holds no string with "//".
TRAILING = re.compile(r'^([^"/]*(?:"[^"]*"[^"/]*)*?\S.*?)\s*//\s?(.*)$')


def is_comment(line):
    return COMMENT.match(line) is not None and not RULE.match(line)


def declarations(run):
    """The declarations in a run of code lines, in order, as (kind, first
    line, line after the last): statements ended at the top level, and
    macros with their continued lines."""
    found = []
    depth = 0
    first = None
    k = 0
    while k < len(run):
        code = run[k].split("//")[0]
        if depth == 0 and first is None and code.lstrip().startswith("#"):
            last = k
            while run[last].rstrip().endswith("\\") and last + 1 < len(run):
                last += 1
            if re.match(r"\s*#\s*define\b", code):
                found.append(("macro", k, last + 1))
            k = last + 1
            continue
        if first is None and code.strip():
            first = k
        for ch in code:
            if ch == "{":
                depth += 1
            elif ch == "}":
                depth -= 1
            elif ch == ";" and depth == 0 and first is not None:
                found.append((kind("\n".join(run[first:k + 1])), first, k + 1))
                first = None
        k += 1
    return found


def kind(text):
    """What a declaration declares. Only variables, macros and type names
    share a comment: a function, a struct or an enum needs its own."""
    text = text.strip()
    if text.startswith("extern "):
        return "variable"
    if text.startswith("typedef "):
        return "type"
    if text.startswith(("enum", "struct", "union")):
        return "compound"
    return "function"


SHARED = ("variable", "type", "macro")


def opening(lines):
    """The file's opening comment as the file's description."""
    if lines and lines[0].startswith("/*"):
        end = next(k for k, line in enumerate(lines) if "*/" in line)
        out = ["/**" + lines[0][2:]] + lines[1:end] + [lines[end].replace("*/", "@file */", 1)]
        return out, end + 1
    out = []
    i = 0
    while i < len(lines) and is_comment(lines[i]):
        out.append("/// " + COMMENT.match(lines[i]).group(2))
        i += 1
    if out:
        # The command names no file: it is the one being read.
        out[-1] += " @file"
    return out, i


def trailing(line):
    if line.lstrip().startswith(("//", "#include")):
        return line
    m = TRAILING.match(line)
    if m is None or m.group(1).rstrip().endswith("\\"):
        return line
    return "%s ///< %s" % (m.group(1), m.group(2))


def filtered(lines):
    out, i = opening(lines)
    # Where a member group ends at the start of the line after it: the
    # marker waits for that line.
    closing = False
    while i < len(lines):
        start = len(out)
        i, group_ends_next = step(lines, i, out)
        if closing:
            out[start] = "/**@}*/ " + out[start]
        closing = group_ends_next
    if closing:
        out.append("/**@}*/")
    return out


def step(lines, i, out):
    """Filters the line at i, or the comment that starts there with what it
    documents, onto out. Returns where to go on, and whether a member group
    ends at the start of the next line."""
    line = lines[i]
    if RULE.match(line):
        out.append("")
        return i + 1, False
    if not is_comment(line):
        out.append(trailing(line))
        return i + 1, False
    start = i
    while i < len(lines) and is_comment(lines[i]):
        i += 1
    parts = [COMMENT.match(c).groups() for c in lines[start:i]]
    end = i
    while end < len(lines) and lines[end].strip() and not COMMENT.match(lines[end]):
        end += 1
    found = declarations(lines[i:end])
    shared = 1
    if found and found[0][0] in SHARED:
        while shared < len(found) and found[shared][0] == found[0][0]:
            shared += 1
    if shared == 1:
        out.extend("%s/// %s" % part for part in parts)
        return i, False
    # A member group: the comment goes to each of the declarations below it
    # of the same kind. Its opening marker shares the comment's last line,
    # so that no line moves.
    block = ["%s%s %s" % (indent, "/**" if k == 0 else " *", text) for k, (indent, text) in enumerate(parts)]
    block[-1] += " */ /**@{*/"
    out.extend(block)
    group_end = i + found[shared - 1][2]
    out.extend(trailing(line) for line in lines[i:group_end])
    # It ends on the blank line after it, or at the start of the line that
    # follows (a marker on its own last line would join its comment or its
    # macro); before a directive, on a line of its own.
    if group_end < len(lines) and not lines[group_end].strip():
        out.append("/**@}*/")
        return group_end + 1, False
    if group_end < len(lines) and not lines[group_end].lstrip().startswith("#"):
        return group_end, True
    out.append("/**@}*/")
    return group_end, False


def main():
    with open(sys.argv[1]) as f:
        lines = f.read().split("\n")
    sys.stdout.write("\n".join(filtered(lines)))


if __name__ == "__main__":
    main()
