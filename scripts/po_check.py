#!/usr/bin/env python3
"""Checks the host's message catalogues: every text the sources mark for
translation (htext, htextf, htext_noop) has a translation in each po/LANG.po,
none of them fuzzy or empty, and each catalogue compiles with msgfmt --check.
Prints what is missing and fails; passes quietly when xgettext is missing.
With --update, merges the texts the sources mark now into each po/LANG.po
(msgmerge: new entries come empty, changed ones fuzzy) for translating."""
import os
import shutil
import subprocess
import sys
import tempfile

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sources():
    out = []
    for base in ("src", "tools"):
        for folder, _, files in os.walk(os.path.join(top, base)):
            for f in files:
                if f.endswith(".cc") and not f.endswith("_test.cc") and not f.startswith("testutil"):
                    out.append(os.path.relpath(os.path.join(folder, f), top))
    return sorted(out)


def main():
    if not shutil.which("xgettext") or not shutil.which("msgcmp"):
        print("po_check: xgettext/msgcmp missing (Debian package gettext); not checked")
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        pot = os.path.join(tmp, "velko.pot")
        subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=htext",
                        "--keyword=htextf", "--keyword=htext_noop", "--keyword=htext_sjis",
                        "--keyword=htextf_sjis", "--flag=htextf:1:c-format",
                        "--flag=htextf_sjis:1:c-format",
                        "--package-name=velko", "-o", pot] + sources(), cwd=top, check=True)
        if not os.path.exists(pot):
            print("po_check: no marked text found")
            return 1
        if "--update" in sys.argv[1:]:
            for po in sorted(f for f in os.listdir(os.path.join(top, "po")) if f.endswith(".po")):
                subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-wrap",
                                os.path.join(top, "po", po), pot], check=True)
        failed = False
        catalogues = sorted(f for f in os.listdir(os.path.join(top, "po")) if f.endswith(".po"))
        if not catalogues:
            print("po_check: no catalogue in po/")
            return 1
        for po in catalogues:
            path = os.path.join(top, "po", po)
            # Missing, untranslated and fuzzy entries are all errors here.
            r = subprocess.run(["msgcmp", path, pot], cwd=top, capture_output=True, text=True)
            if r.returncode != 0:
                print(r.stderr, end="")
                failed = True
            r = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, path],
                               cwd=top, capture_output=True, text=True)
            if r.returncode != 0 or "fuzzy" in r.stderr or "untranslated" in r.stderr:
                print(po + ": " + r.stderr, end="")
                failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
