#!/usr/bin/env python3
"""Writes the dynamic list of the symbols the program exports to the window
module: those the module leaves undefined, and the shared objects of vague
linkage it defines too (inline variables, static locals of inline
functions, type information), so both sides use one instance of each; only
where the program's own libraries define them.

What the libraries define comes from their archive symbol index, which ar
keeps: reading it costs nothing beside listing every member's symbols, and
this runs after every edit of the back end.

  window_exports.py NM MODULE OUT ARCHIVE...
"""
import os
import struct
import subprocess
import sys


def archive_symbols(path):
    """The global symbols an archive's members define, from its index."""
    with open(path, 'rb') as f:
        magic = f.read(8)
        if magic not in (b'!<arch>\n', b'!<thin>\n'):
            sys.exit(f'{path}: not an archive')
        header = f.read(60)
        if len(header) < 60:
            return set()  # empty archive
        name = header[:16].rstrip()
        size = int(header[48:58])
        data = f.read(size)
    if name == b'/':
        width, fmt = 4, '>I'
    elif name == b'/SYM64/':
        width, fmt = 8, '>Q'
    else:
        sys.exit(f'{path}: no symbol index (run ranlib)')
    (count,) = struct.unpack(fmt, data[:width])
    names = data[width * (count + 1):].split(b'\0')[:count]
    return {n.decode() for n in names}


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    nm, module, out, archives = argv[0], argv[1], argv[2], argv[3:]
    listing = subprocess.run([nm, '-D', '--format=posix', module], check=True,
                             capture_output=True, text=True).stdout
    wanted = set()
    for line in listing.splitlines():
        # "name type [value size]"
        parts = line.split(' ')
        if len(parts) >= 2 and parts[1] in ('U', 'u', 'V', 'v'):
            wanted.add(parts[0])
    defined = set()
    for archive in archives:
        defined |= archive_symbols(archive)
    text = '{\n' + ''.join(f'  {s};\n' for s in sorted(wanted & defined)) + '};\n'
    # Rewritten only when it changes, so the program relinks only then.
    try:
        with open(out, encoding='utf-8') as f:
            if f.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(out + '.tmp', 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(out + '.tmp', out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
