#!/usr/bin/env python3
"""Runs the examples of the README and the manual, and checks the links between their pages.

  check_docs.py links --root SOURCE_DIR
  check_docs.py examples --root SOURCE_DIR --bin DIR [--show]

The pages are README.md and docs/*.md. Their fenced blocks are of three kinds:

  ```sh              a shell example: run with `bash -e -o pipefail`, `tavri-sim` on PATH
                     (from --bin), in a scratch folder of the page's own, one block after the
                     other, so that a block may use what one before it wrote;
  ```KIND file=NAME  a file's contents shown to the reader, who sees its name in `NAME` on
                     the line above the block: written into the page's scratch folder as
                     NAME when the walk reaches it, for the examples after it;
  ```KIND            anything else (```text: output, usage lines, commands that are not run).

Commands the test cannot run stay in ```text blocks: those that build the project or install
packages as root (./fly.sh, ./test.sh, cmake, scripts/bench.sh), those that need a cluster
(scripts/slurm.sh), and `view` and `pilot`, which serve a page until they are stopped (their
`--help` is run instead).

`examples` reports a failing example with its page, the line of its block, the block and what
it printed. `links` checks that every relative link and image of the pages leads to a file
among the documents installed with the add-on (README.md, LICENSE, docs/), and a `#anchor` to
a heading of that page. Exit status 0 when all holds, 1 otherwise.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

FENCE = re.compile(r"^(\s*)(`{3,})\s*([^`\s]*)\s*(.*)$")
LINK = re.compile(r"!?\[(?:[^\]`]|`[^`]*`)*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
RUN_KINDS = {"sh", "bash", "shell"}
# One example block at most this long: the longest the pages show (a fly, a few days of
# `window`) take a few seconds, so a block that runs on has hung.
BLOCK_TIMEOUT = 120


def pages(root):
    names = ["README.md"]
    docs = os.path.join(root, "docs")
    names += sorted(os.path.join("docs", n) for n in os.listdir(docs) if n.endswith(".md"))
    return names


def blocks(path):
    """Yields (line, kind, attributes, text, before) for each fenced block of a Markdown file,
    `before` being the last line above it that is not blank."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    before = ""
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                before = lines[i]
            i += 1
            continue
        indent, fence, kind, rest = m.group(1), m.group(2), m.group(3), m.group(4)
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        if i == len(lines):
            raise SystemExit(f"{path}:{start}: a fenced block that is never closed")
        attributes = dict(a.split("=", 1) for a in rest.split() if "=" in a)
        yield start, kind, attributes, "\n".join(body) + "\n", before
        before = ""
        i += 1


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation left out,
    blanks made hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    result = set()
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.lstrip().startswith("```"):
                in_fence = not in_fence
            m = None if in_fence else HEADING.match(line)
            if not m:
                continue
            s = slug(m.group(2))
            n = seen.get(s, 0)
            seen[s] = n + 1
            result.add(s if n == 0 else f"{s}-{n}")
    return result


def check_links(root, names):
    faults = []
    documents = {os.path.normpath(os.path.join(root, p)) for p in ("README.md", "LICENSE", "docs")}
    for name in names:
        path = os.path.join(root, name)
        in_fence = False
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if line.lstrip().startswith("```"):
                    in_fence = not in_fence
                if in_fence:
                    continue
                for target in LINK.findall(re.sub(r"``?[^`]*``?", "", line)):
                    if re.match(r"^[a-z]+:", target):
                        continue
                    file_part, _, anchor = target.partition("#")
                    where = os.path.normpath(os.path.join(os.path.dirname(path), file_part) if file_part else path)
                    if not any(where == d or where.startswith(d + os.sep) for d in documents):
                        faults.append(f"{name}:{number}: the link {target} leads out of the installed documents")
                    elif not os.path.isfile(where):
                        faults.append(f"{name}:{number}: the link {target} leads to no file")
                    elif anchor and anchor not in anchors(where):
                        faults.append(f"{name}:{number}: the link {target}: no heading of that page has the anchor #{anchor}")
    return faults


def run_examples(root, bin_dir, names, show=False):
    faults = []
    count = 0
    env = dict(os.environ)
    env["PATH"] = os.path.abspath(bin_dir) + os.pathsep + env.get("PATH", "")
    for name in names:
        with tempfile.TemporaryDirectory(prefix="tavri-docs-") as scratch:
            for line, kind, attributes, text, before in blocks(os.path.join(root, name)):
                if "file" in attributes:
                    # The info string does not show where the page is read: the line above does.
                    if f"`{attributes['file']}`" not in before:
                        faults.append(f"{name}:{line}: the line above the contents of {attributes['file']} "
                                      "does not name the file")
                    with open(os.path.join(scratch, attributes["file"]), "w", encoding="utf-8") as f:
                        f.write(text)
                if kind not in RUN_KINDS:
                    continue
                count += 1
                began = time.monotonic()
                # A session of its own, so that a block that hangs is ended with every process
                # it started.
                shell = subprocess.Popen(["bash", "--noprofile", "--norc", "-e", "-o", "pipefail", "-c", text],
                                         cwd=scratch, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, start_new_session=True)
                try:
                    output, _ = shell.communicate(timeout=BLOCK_TIMEOUT)
                    status = shell.returncode
                except subprocess.TimeoutExpired:
                    os.killpg(shell.pid, signal.SIGKILL)
                    output, _ = shell.communicate()
                    status = f"no end within {BLOCK_TIMEOUT} s"
                took = time.monotonic() - began
                print(f"{name}:{line}: {took:.2f} s")
                if show:
                    print(output.decode("utf-8", "replace"), end="")
                if status != 0:
                    shown = output.decode("utf-8", "replace")
                    if len(shown) > 4000:
                        shown = "...\n" + shown[-4000:]
                    faults.append(f"{name}:{line}: the example failed (exit status {status}):\n"
                                  + "".join("    " + l + "\n" for l in text.rstrip("\n").split("\n"))
                                  + "it printed:\n" + shown)
    return count, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("check", choices=["links", "examples"])
    parser.add_argument("--root", required=True, help="the project's source folder")
    parser.add_argument("--bin", help="the folder of the built tavri-sim (for examples)")
    parser.add_argument("--show", action="store_true", help="print what each example printed")
    args = parser.parse_args()

    args.root = os.path.abspath(args.root)
    names = pages(args.root)
    if args.check == "links":
        faults = check_links(args.root, names)
    else:
        if not args.bin:
            parser.error("examples need --bin")
        count, faults = run_examples(args.root, args.bin, names, args.show)
        print(f"{count} examples in {len(names)} pages")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
