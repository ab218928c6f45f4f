#!/usr/bin/env python3
"""Include check: every file includes only headers of the libraries its target links.

Every library publishes the whole source root as its include folder, so the compiler accepts
any header anywhere; this check holds each file to the libraries its target links, directly or
through other libraries. The link graph and the targets' sources and include folders come from
CMake itself: the build folder is configured again with `--graphviz` (the link edges) and a
file-API codemodel query (sources and include folders of every target).

A header belongs to
  1. the targets that list it among their sources,
  2. else the targets that compile a source of the same name beside it (Foo.h: Foo.cpp),
  3. else the static libraries that compile a source in its folder;
a header that belongs to nothing (a test helper in tests/common) is not checked. A compiled
file is checked against the links of its target, a header against those of its owners (any one
of them suffices). Headers outside the source root (the system's, Qt's, FFmpeg's, generated
files) are not this check's business.

Usage: scripts/check-includes.py [BUILD_DIR] [--source ROOT] [--no-configure]
  BUILD_DIR       default: ROOT/build; configured (with Ninja) when it has no cache yet
  --source ROOT   the source tree (default: the folder above this script)
  --no-configure  use the graph and the codemodel of the last run in BUILD_DIR as they are
Exit status: 0 clean, 1 violations (listed as "file:line: header (library X does not link Y)"),
2 when the graph cannot be made.
"""
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

SOURCE_EXTENSIONS = (".cpp", ".cc", ".cxx", ".c")
HEADER_EXTENSIONS = (".h", ".hpp", ".hh")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def fail(message):
    print(f"include check: {message}", file=sys.stderr)
    sys.exit(2)


def parse_args(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = None
    configure = True
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--source" and i + 1 < len(argv):
            root = os.path.abspath(argv[i + 1])
            i += 1
        elif a == "--no-configure":
            configure = False
        elif a.startswith("-"):
            fail(f"unknown option {a}")
        else:
            build = os.path.abspath(a)
        i += 1
    return os.path.realpath(root), os.path.abspath(build or os.path.join(root, "build")), configure


def configure(root, build):
    """Configures `build` once, writing the link graph and the codemodel reply."""
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    open(query, "a").close()
    graph_dir = os.path.join(build, "include-check")
    os.makedirs(graph_dir, exist_ok=True)
    # Only the whole graph: no file per target.
    with open(os.path.join(build, "CMakeGraphVizOptions.cmake"), "w") as f:
        f.write("set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
    command = ["cmake", "-S", root, "-B", build, f"--graphviz={graph_dir}/links.dot"]
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        command[1:1] = ["-G", "Ninja"]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stdout)
        fail(f"configuring {build} failed")


def read_links(build):
    """{target: set of targets it links directly} from the graphviz file."""
    path = os.path.join(build, "include-check", "links.dot")
    if not os.path.exists(path):
        fail(f"no link graph in {path}: run without --no-configure")
    labels, links = {}, defaultdict(set)
    with open(path) as f:
        text = f.read()
    for node, label in re.findall(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', text, re.M):
        labels[node] = label
    for a, b in re.findall(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"', text, re.M):
        links[labels[a]].add(labels[b])
    return links


def read_codemodel(build):
    """[(name, type, [source paths], [include folders])] of the configured targets."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    try:
        index_name = sorted(n for n in os.listdir(reply) if n.startswith("index-"))[-1]
    except (FileNotFoundError, IndexError):
        fail(f"no codemodel in {reply}: run without --no-configure")
    with open(os.path.join(reply, index_name)) as f:
        index = json.load(f)
    codemodel_file = index["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, codemodel_file)) as f:
        codemodel = json.load(f)
    source_root = codemodel["paths"]["source"]
    targets = []
    for t in codemodel["configurations"][0]["targets"]:
        with open(os.path.join(reply, t["jsonFile"])) as f:
            target = json.load(f)
        sources = []
        for s in target.get("sources", []):
            if s.get("isGenerated"):
                continue
            p = s["path"]
            sources.append(os.path.realpath(p if os.path.isabs(p) else os.path.join(source_root, p)))
        includes = []
        for group in target.get("compileGroups", []):
            for inc in group.get("includes", []):
                if inc["path"] not in includes:
                    includes.append(inc["path"])
        targets.append((target["name"], target["type"], sources, includes))
    return os.path.realpath(source_root), targets


def closure(links, name):
    seen, todo = set(), [name]
    while todo:
        for n in links.get(todo.pop(), ()):
            if n not in seen:
                seen.add(n)
                todo.append(n)
    return seen


def main():
    root, build, do_configure = parse_args(sys.argv[1:])
    if do_configure:
        configure(root, build)
    links = read_links(build)
    configured_root, targets = read_codemodel(build)

    def in_root(path):
        return path == root or path.startswith(root + os.sep)

    def rel(path):
        return os.path.relpath(path, root)

    # The codemodel names the files of the tree it was configured from; --source may name a
    # copy of it.
    def to_root(path):
        if configured_root != root and (path.startswith(configured_root + os.sep)):
            return os.path.join(root, os.path.relpath(path, configured_root))
        return path

    includes_of = {}
    sources_of = {}
    kind_of = {}
    for name, kind, sources, includes in targets:
        sources_of[name] = [to_root(s) for s in sources]
        includes_of[name] = [to_root(os.path.realpath(i)) for i in includes]
        kind_of[name] = kind

    listed = defaultdict(set)    # header -> targets that list it
    compiled = defaultdict(set)  # source -> targets that compile it
    libraries_in = defaultdict(set)  # folder -> libraries compiling a source there
    for name, sources in sources_of.items():
        for s in sources:
            if s.endswith(HEADER_EXTENSIONS):
                listed[s].add(name)
            elif s.endswith(SOURCE_EXTENSIONS):
                compiled[s].add(name)
                if kind_of[name] == "STATIC_LIBRARY":
                    libraries_in[os.path.dirname(s)].add(name)

    def owners(header):
        if header in listed:
            return listed[header]
        stem = os.path.splitext(header)[0]
        found = set()
        for ext in SOURCE_EXTENSIONS:
            found |= compiled.get(stem + ext, set())
        if found:
            return found
        return libraries_in.get(os.path.dirname(header), set())

    reach = {name: closure(links, name) | {name} for name in sources_of}

    # Every file with its targets: the compiled sources and every header of the tree that
    # belongs to a target.
    files = defaultdict(set)
    for source, names in compiled.items():
        if in_root(source):
            files[source] |= names
    compiled_here = set(files)
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(("build", "."))]
        for fn in filenames:
            if fn.endswith(HEADER_EXTENSIONS):
                header = os.path.join(dirpath, fn)
                files[header] |= owners(header)

    def resolve(including, quoted, header, names):
        candidates = [os.path.dirname(including)] if quoted else []
        for n in names:
            candidates += includes_of.get(n, [])
        for folder in candidates:
            p = os.path.join(folder, header)
            if os.path.isfile(p):
                return os.path.realpath(p)
        return None

    violations = []
    for path in sorted(files):
        names = files[path]
        if not names:
            continue
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError:
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            target_path = resolve(path, m.group(1) == '"', m.group(2), sorted(names))
            if target_path is None or not in_root(target_path) or target_path == path:
                continue
            if not target_path.endswith(HEADER_EXTENSIONS):
                continue
            wanted = owners(target_path)
            if not wanted:
                continue
            # A compiled file is built into each of its targets, so each must link one of the
            # header's owners; a header needs one owner that does.
            blind = [n for n in sorted(names) if not (reach[n] & wanted)]
            if path in compiled_here:
                failing = blind
            else:
                failing = [" or ".join(blind)] if len(blind) == len(names) else []
            for n in failing:
                violations.append(
                    f"{rel(path)}:{number}: {m.group(2)} (library {n} does not link "
                    f"{' or '.join(sorted(wanted))})")

    for v in violations:
        print(f"include check: {v}", file=sys.stderr)
    if violations:
        print(f"include check: {len(violations)} include(s) of libraries not linked",
              file=sys.stderr)
        return 1
    print(f"include check: {len(files)} files include only what their targets link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
