#!/usr/bin/env python3
"""Prints the include graph between the engine's folders and fails on an include that reaches
upward (to a folder of a higher layer or a sibling of the same layer) or on a circle between
source units (a header with its source file)."""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'TavrelKit')
# Lower layers first; a folder may include only its own files and those of lower layers.
LAYERS = [
    ['.'],
    ['text', 'system'],
    ['core', 'core/detail'],
    ['key'],
    ['detect'],
    ['office', 'pdf/backend', 'pdf/layout'],
    ['pdf'],
    ['document'],
    ['restore'],
    ['swap', 'swap/detail'],
]
RANK = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
# A detail folder serves the folder above it, which may include it freely.
OWNER = {'core/detail': 'core', 'swap/detail': 'swap'}
INCLUDE = re.compile(r'^\s*#\s*include\s+"TavrelKit/([^"]+)"', re.M)


def folder_of(rel):
    d = os.path.dirname(rel)
    return d if d else '.'


def main():
    units = {}
    edges = {}
    problems = []
    for dirpath, _, files in os.walk(ROOT):
        for name in files:
            if not name.endswith(('.hpp', '.cpp')):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), ROOT)
            folder = folder_of(rel)
            if folder not in RANK:
                problems.append(f'{rel}: folder "{folder}" has no layer')
                continue
            unit = os.path.splitext(rel)[0]
            units.setdefault(unit, set())
            with open(os.path.join(dirpath, name), encoding='utf-8') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                tfolder = folder_of(target)
                tunit = os.path.splitext(target)[0]
                if tunit != unit:
                    units[unit].add(tunit)
                if tfolder == folder or OWNER.get(tfolder) == folder:
                    continue
                edges.setdefault((folder, tfolder), 0)
                edges[(folder, tfolder)] += 1
                if tfolder not in RANK or RANK[tfolder] >= RANK[folder]:
                    problems.append(f'{rel} includes {target}: upward')
    for (a, b), n in sorted(edges.items(), key=lambda e: (RANK.get(e[0][0], 99), e[0])):
        print(f'{a:>12} -> {b:<12} {n}')
    # Circles between units (a header and its source count as one).
    state = {}

    def visit(u, path):
        state[u] = 1
        for v in sorted(units.get(u, ())):
            if state.get(v) == 1:
                problems.append('circle: ' + ' -> '.join(path[path.index(v):] + [v]))
            elif v in units and v not in state:
                visit(v, path + [v])
        state[u] = 2

    for u in sorted(units):
        if u not in state:
            visit(u, [u])
    for p in problems:
        print('problem:', p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
