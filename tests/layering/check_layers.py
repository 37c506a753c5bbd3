#!/usr/bin/env python3
"""Checks that the folders are the layers.

Rules, for every C++ file of the layered folders:
- no include of a header of a higher layer (upgrade/ may use base/, platform/ and ui/framework/ only);
- no Qt header in base/, storage/, net/ or callcenter/;
- no operating-system header outside platform/;
- no Windows API header (<windows.h> and its family) in any C++ file of the tree outside platform/, tests and
  benchmarks included;
- no include circle across files (a header and its source count as one file).

Usage: check_layers.py ROOT        prints each violation and exits 1 when there is one
       check_layers.py --self-test plants one violation of each kind in a scratch tree and checks each is found
"""

import os
import re
import sys
import tempfile

# Bottom to top; a file may include its own layer and the ones below it.
LAYERS = ["base", "platform", "storage", "net", "callcenter", "browser", "ui/framework", "ui", "app"]
SIDE_PROGRAMS = {"upgrade": {"base", "platform", "ui/framework", "upgrade"}}
QT_FREE = {"base", "storage", "net", "callcenter"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt[A-Za-z]*/")
OS_HEADER = re.compile(
    r"^(unistd|fcntl|dirent|dlfcn|pwd|grp|poll|signal|strings|netdb|termios|spawn|pthread|syslog|sched|"
    r"semaphore|ifaddrs|utime|glob|fnmatch|libgen|windows|winsock2|ws2tcpip|io|direct)\.h$"
    r"|^(sys|netinet|arpa|linux|net)/")
# The Windows API's headers: only platform/ reaches Windows, whatever folder a file is in.
WINDOWS_HEADER = re.compile(
    r"^(windows|winsock2?|ws2tcpip|winbase|winuser|winnt|wincrypt|dpapi|shlobj|knownfolders|aclapi|sddl|"
    r"mswsock|mstcpip|objbase|winerror|process|io|direct)\.h$", re.IGNORECASE)


def layer_of(path):
    """The layer of a path relative to the root, or None for folders outside the layering."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "ui" and parts[1] == "framework" and len(parts) > 2:
        return "ui/framework"
    if parts[0] in LAYERS or parts[0] in SIDE_PROGRAMS:
        return parts[0]
    return None


def allowed(source_layer, target_layer):
    if source_layer in SIDE_PROGRAMS:
        return target_layer in SIDE_PROGRAMS[source_layer]
    if target_layer in SIDE_PROGRAMS:
        return False
    return LAYERS.index(target_layer) <= LAYERS.index(source_layer)


def source_files(root, layered_only=True):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for name in files:
            if name.endswith((".h", ".cpp")):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if layer_of(path) or not layered_only:
                    yield path


def windows_header_violations(root):
    violations = []
    for path in source_files(root, layered_only=False):
        if path.startswith("platform/"):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
            text = handle.read()
        for _, header in INCLUDE.findall(text):
            if WINDOWS_HEADER.match(header):
                violations.append(f"{path}: includes the Windows header <{header}> outside platform/")
    return violations


def find_cycles(graph):
    """Strongly connected components of more than one node (Tarjan, iterative)."""
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in graph:
                    continue
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    cycles.append(sorted(component))
    return cycles


def check(root):
    violations = []
    graph = {}
    for path in source_files(root):
        layer = layer_of(path)
        unit = os.path.splitext(path)[0]
        graph.setdefault(unit, set())
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
            text = handle.read()
        for kind, header in INCLUDE.findall(text):
            if kind == '"':
                target = layer_of(header)
                if target is None:
                    continue
                if not allowed(layer, target):
                    violations.append(f"{path}: includes {header} of the higher layer {target}/")
                target_unit = os.path.splitext(header)[0]
                if target_unit != unit:
                    graph[unit].add(target_unit)
            elif layer in QT_FREE and QT_HEADER.match(header):
                violations.append(f"{path}: includes the Qt header <{header}> in {layer}/")
            elif layer != "platform" and OS_HEADER.match(header):
                violations.append(f"{path}: includes the operating-system header <{header}> outside platform/")
    for cycle in find_cycles(graph):
        violations.append("include circle across files: " + " -> ".join(cycle))
    return violations + windows_header_violations(root)


def self_test():
    plants = {
        "higher layer": {"base/text.h": '#include "net/client.h"\n', "net/client.h": ""},
        "side program": {"upgrade/main.cpp": '#include "net/client.h"\n', "net/client.h": ""},
        "qt in core": {"storage/db.cpp": "#include <QString>\n"},
        "os header": {"net/client.cpp": "#include <sys/socket.h>\n"},
        "windows header in a test": {"tests/support/child.cpp": "#include <windows.h>\n"},
        "winsock in a benchmark": {"bench/net/send.cpp": "#include <WinSock2.h>\n"},
        "circle": {"ui/a.cpp": '#include "ui/b.h"\n', "ui/b.cpp": '#include "ui/a.h"\n',
                   "ui/a.h": "", "ui/b.h": ""},
    }
    clean = {"base/text.h": "#include <string>\n", "platform/socket.cpp": "#include <sys/socket.h>\n",
             "platform/windows/socket.cpp": "#include <winsock2.h>\n#include <windows.h>\n",
             "tests/support/files.cpp": "#include <filesystem>\n",
             "ui/mainwnd.cpp": '#include "ui/framework/control.h"\n#include <QWidget>\n',
             "ui/framework/control.h": '#include "base/text.h"\n',
             "upgrade/dlg.cpp": '#include "ui/framework/control.h"\n'}
    failures = []
    for name, files in list(plants.items()) + [("clean", {})]:
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**clean, **files}.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                    handle.write(text)
            found = check(root)
            if (name == "clean") == bool(found):
                failures.append(f"{name}: found {found}")
    for failure in failures:
        print("self-test failed:", failure)
    print(f"{len(plants) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    violations = check(sys.argv[1])
    for violation in violations:
        print(violation)
    print(f"layering: {len(violations)} violation(s)")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
