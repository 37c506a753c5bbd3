#!/usr/bin/env python3
"""Writes the manual page with its list of settings taken from the example app.ini.

The example file is the one place where the settings are described: "; key: text" (continued on further
"; " lines) above ";key=default". The manual's line '.\\" SETTINGS FROM app.ini' becomes one entry per key.
Usage: settingsman.py MANUAL_IN APP_INI MANUAL_OUT
"""
import re
import sys

MARKER = '.\\" SETTINGS FROM app.ini'


def settings(path):
    """(key, default, text) of every key the example describes, in its order."""
    entries, text = [], None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            described = re.match(r"^; ([a-z_]+): (.*)$", line)
            default = re.match(r"^;([a-z_]+)=(.*)$", line)
            if described:
                key, text = described.group(1), described.group(2)
            elif default and text is not None:
                if default.group(1) != key:
                    sys.exit("%s: %s is described above %s" % (path, key, default.group(1)))
                entries.append((key, default.group(2), text))
                text = None
            elif line.startswith("; ") and text is not None:
                text += " " + line[2:]
    return entries


def roff(text):
    """Plain text for roff: backslashes doubled, minus signs as such, no line starting with a control."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def main():
    manual_in, app_ini, manual_out = sys.argv[1:4]
    entries = []
    for key, default, text in settings(app_ini):
        shown = roff(default) if default else "(empty)"
        entries.append(".TP\n.BR %s \" = \" \"%s\"\n%s" % (roff(key), shown, roff(text)))
    with open(manual_in, encoding="utf-8") as f:
        manual = f.read()
    if MARKER not in manual:
        sys.exit("%s has no line %s" % (manual_in, MARKER))
    with open(manual_out, "w", encoding="utf-8") as f:
        f.write(manual.replace(MARKER, "\n".join(entries)))


if __name__ == "__main__":
    main()
