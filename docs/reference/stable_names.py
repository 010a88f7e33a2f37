#!/usr/bin/env python3
"""Gives Doxygen's directory pages names of their own: Doxygen names them
after a hash of the folder's full path (dir_5fcd...html), which differs from
one checkout to the next. Each becomes dir_NAME.html, NAME the folder's name
as the page shows it, and every link to it follows, so the same sources make
the same reference wherever they lie.

    stable_names.py HTML_DIR
"""
import os
import re
import sys


def main():
    folder = sys.argv[1]
    renames = {}
    for name in sorted(os.listdir(folder)):
        if not re.fullmatch(r"dir_[0-9a-f]{32}\.html", name):
            continue
        with open(os.path.join(folder, name)) as f:
            title = re.search(r'<div class="title">(.*?) Directory Reference</div>', f.read())
        if title is None:
            sys.exit("stable_names.py: %s has no directory title" % name)
        stable = "dir_" + re.sub(r"[^A-Za-z0-9]+", "_", title.group(1)) + ".html"
        if stable in renames.values():
            sys.exit("stable_names.py: two folders are called %s" % title.group(1))
        renames[name] = stable
    for name in os.listdir(folder):
        if not name.endswith((".html", ".js")):
            continue
        path = os.path.join(folder, name)
        with open(path) as f:
            text = f.read()
        changed = text
        for old, new in renames.items():
            changed = changed.replace(old, new)
        if changed != text:
            with open(path, "w") as f:
                f.write(changed)
    for old, new in renames.items():
        os.rename(os.path.join(folder, old), os.path.join(folder, new))


if __name__ == "__main__":
    main()
