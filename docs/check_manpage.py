#!/usr/bin/env python3
"""Checks the manual page against the command: every command, option and argument
that varzel's parser knows must appear in varzel.1, the page must format without
warnings, and each command's entry must render with its whole tag on one line.
Usage: check_manpage.py VARZEL MANPAGE"""
import re
import subprocess
import sys


def help_text(varzel, *args):
    return subprocess.run([varzel, *args, "--help"], check=True, capture_output=True,
                          text=True).stdout


def section(text, title):
    """The entries of one section of CLI11's help ("Options:", "Subcommands:")."""
    lines = text.split(title + "\n", 1)[1].split("\n\n", 1)[0].splitlines() if title + "\n" in text else []
    return [line.split()[0] for line in lines if line.startswith("  ") and line.split()]


# Each command's entry as a reader sees its tag: whole, on a line of its own.
ENTRY_TAGS = [
    "import [REPORT...]",
    "check [--json] [REPORT...]",
    "table [OPTION]... [-o FILE] [REPORT...]",
    "convert REPORT... --name NAME [--folder DIR]...",
    "save --name NAME [--folder DIR]... [FILE]",
    "serve [--port N] [--no-open] [--idle-timeout S]",
    "register [LIBRARY]",
    "unregister [LIBRARY]",
    "typelib [LIBRARY]",
]


def rendered_tags(manpage):
    """The tag lines of the COMMANDS section, as plain text formatted for a terminal."""
    text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-ww", manpage], check=True,
                          capture_output=True, text=True).stdout
    section = text.split("\nCOMMANDS\n", 1)[1].split("\nOPTIONS\n", 1)[0]
    # A tag starts at the section's indent; its text is indented further.
    return [line.strip() for line in section.splitlines()
            if line.startswith("       ") and not line.startswith("        ")]


def main():
    varzel, manpage = sys.argv[1], sys.argv[2]
    source = open(manpage, encoding="utf-8").read()
    # What a reader sees: roff's escaped hyphens and font changes taken away.
    plain = re.sub(r"\\f[BIRP]", "", source).replace("\\-", "-").replace("\\e", "\\")
    top = help_text(varzel)
    names = set()
    for entry in section(top, "Options:"):
        names.update(entry.split(","))
    commands = section(top, "Subcommands:")
    names.update(commands)
    for command in commands:
        text = help_text(varzel, command)
        for entry in section(text, "Options:"):
            names.update(entry.split(","))
        names.update(section(text, "Positionals:"))
    missing = sorted(n for n in names if not re.search(r"(?<![\w-])" + re.escape(n) + r"(?![\w-])", plain))
    if missing:
        print("varzel.1 does not mention: " + ", ".join(missing), file=sys.stderr)
        return 1
    lint = subprocess.run(["groff", "-man", "-ww", "-z", manpage], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stderr:
        print("varzel.1 does not format cleanly:\n" + lint.stderr, file=sys.stderr)
        return 1
    tags = rendered_tags(manpage)
    broken = [tag for tag in ENTRY_TAGS if tag not in tags]
    if broken or len(tags) != len(ENTRY_TAGS):
        print("varzel.1 renders these command entries other than whole on one line: " +
              "; ".join(broken) + "\nrendered tags: " + "; ".join(tags), file=sys.stderr)
        return 1
    print("varzel.1 names all %d commands, options and arguments" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
