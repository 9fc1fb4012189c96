#!/usr/bin/env python3
"""Checks the web build's list of functions that never wait.

Asyncify leaves the functions named in functions_that_never_wait.json as they
are, trusting that none of them is ever on the stack while the page waits. An
entry that names no function is a stale entry; one that names a function that
can reach a wait breaks the page at that wait, in a way no test may show. This
reads the program linked with its function names kept (the text wasm-dis
makes of it) and fails unless every entry names at least one function and no
function an entry names can reach an import that waits through its calls
of known functions: direct calls, and the calls emscripten makes through its
invoke_* imports for the C++ exceptions, whose first argument names the
function called. What an indirect call reaches is what the list vouches for:
a call through a pointer or a virtual function is the reason to list one.

The imports that wait are the functions the web host's sources declare
with EM_ASYNC_JS, and emscripten's own emscripten_sleep.

  check_never_wait.py LIST.json PROGRAM.wat WEB_HOST_SOURCE...
"""
import json
import re
import sys


def unescape(name):
    return re.sub(r'\\([0-9a-fA-F]{2})', lambda m: chr(int(m.group(1), 16)), name)


def read_program(path):
    functions = {}  # name: [callee names, or table slots as ints]
    table = {}  # slot: function name
    current = None
    invoking = False  # the line before was a call of an invoke_* import
    with open(path, encoding='utf-8', errors='replace') as text:
        for line in text:
            found = re.match(r' \(func \$(\S+)', line)
            if found:
                current = found.group(1)
                functions[current] = []
                invoking = False
                continue
            found = re.match(r' \(elem \(i32\.const (\d+)\)(.*)$', line)
            if found:
                first = int(found.group(1))
                for slot, name in enumerate(re.findall(r'\$(\S+?)(?=[\s)]|$)', found.group(2))):
                    table[first + slot] = name
                current = None
                continue
            if not line.startswith('  '):
                current = None
            if current is None:
                continue
            if invoking:
                slot = re.match(r'\s*\(i32\.const (\d+)\)', line)
                if slot:
                    functions[current].append(int(slot.group(1)))
                invoking = False
            for callee in re.findall(r'\(call \$(\S+?)(?=[\s)]|$)', line):
                if callee.startswith('invoke_') or callee.startswith('legalimport$invoke_'):
                    invoking = True
                else:
                    functions[current].append(callee)
    for calls in functions.values():
        calls[:] = [table.get(call, '') if isinstance(call, int) else call for call in calls]
    return functions


def main():
    list_path, program_path, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    waits = {'emscripten_sleep'}
    for source in sources:
        with open(source, encoding='utf-8') as text:
            waits.update(re.findall(r'EM_ASYNC_JS\(\s*[^,]+,\s*(\w+)', text.read()))
    with open(list_path, encoding='utf-8') as listed:
        patterns = json.load(listed)
    functions = read_program(program_path)

    def callees(name):
        return functions.get(name, [])

    # From each function, the first call on a way to a wait, if any.
    leads_to = {}
    for name in functions:
        for callee in callees(name):
            if callee in waits:
                leads_to[name] = callee
                break
    changed = True
    while changed:
        changed = False
        for name in functions:
            if name in leads_to:
                continue
            for callee in callees(name):
                if callee in leads_to:
                    leads_to[name] = callee
                    changed = True
                    break

    problems = []
    readable = {name: unescape(name) for name in functions}
    for pattern in patterns:
        expression = re.compile('^' + '.*'.join(map(re.escape, pattern.split('*'))) + '$', re.DOTALL)
        matched = [name for name, shown in readable.items() if expression.match(shown)]
        if not matched:
            problems.append(f'"{pattern}" names no function of the program')
        for name in matched:
            if name in leads_to:
                way = [readable[name]]
                step = name
                while step in leads_to and step not in waits and len(way) < 12:
                    step = leads_to[step]
                    way.append(readable.get(step, step))
                problems.append(f'"{pattern}" names a function that can wait: ' + ' -> '.join(way))
    for problem in problems:
        print(f'{list_path}: {problem}', file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
