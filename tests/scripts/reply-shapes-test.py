#!/usr/bin/env python3
"""scripts/reply-shapes over a small tree: the page tests' plain replies are
written from the stored ones where the fixture machine shows the data, all
of it or part (a masked value kept from the page reply); a
recorded reply adds a failure, fills in a null, an empty list or a masked
value, but one that keeps a member the stored reply renamed, or gives
another type, is refused when writing and fails --check, as do a plain
reply that is no longer its stored one, a plain reply no stored reply
writes, and a recorded reply that does not name its state."""
import contextlib
import importlib.machinery
import importlib.util
import io
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
loader = importlib.machinery.SourceFileLoader('reply_shapes', os.path.join(HERE, '..', '..', 'scripts', 'reply-shapes'))
rs = importlib.util.module_from_spec(importlib.util.spec_from_loader('reply_shapes', loader))
loader.exec_module(rs)

failures = []


def check(name, got, want):
    if got != want:
        failures.append(f'FAIL {name}\n  got:  {got!r}\n  want: {want!r}')


def envelope(data, status='available', reason=None):
    availability = {'status': status} if reason is None else {'status': status, 'reason': reason}
    return {'_availability': availability, 'collected_at': '2026-01-01T12:00:00+00:00', 'data': data}


def put(folder, name, reply):
    with open(os.path.join(folder, name), 'w', encoding='utf-8') as f:
        json.dump(reply, f, indent=2)


def read(folder, name):
    with open(os.path.join(folder, name), encoding='utf-8') as f:
        return json.load(f)


def run(*argv):
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        status = rs.main(list(argv))
    return status, err.getvalue()


with tempfile.TemporaryDirectory() as tmp:
    golden, fixtures = os.path.join(tmp, 'golden'), os.path.join(tmp, 'fixtures')
    os.makedirs(golden)
    os.makedirs(fixtures)
    rs.GOLDEN, rs.FIXTURES = golden, fixtures
    rs.SHAPES, rs.TYPES = os.path.join(golden, 'shapes.json'), os.path.join(tmp, 'queries.ts')
    rs.WRITTEN = os.path.join(tmp, 'written.json')

    put(golden, 'users.list.json', envelope([{'name': 'ana', 'uid': 1000, 'shell': None}]))
    put(golden, 'proc.top.json', envelope({'pid': '<varies>', 'cmd': 'init'}))
    put(golden, 'net.saved.json', envelope(None, 'missing_dependency'))
    put(fixtures, 'users.list.json', envelope([{'name': 'old', 'uid': 1}]))
    put(fixtures, 'users.list@remote.json', envelope([{'name': 'bo', 'uid': 1001, 'shell': '/bin/sh'}]))
    put(fixtures, 'users.list@denied.json', envelope(None, 'permission_required'))
    put(fixtures, 'proc.top.json', envelope({'pid': 42, 'cmd': 'bash'}))
    put(fixtures, 'net.saved@nm.json', envelope([{'ssid': 'home'}]))
    put(golden, 'proc.env.json', envelope([{'name': 'PATH', 'value': '<varies>'}, {'name': 'HOME', 'value': '<varies>'}]))
    put(fixtures, 'proc.env@session.json', envelope([{'name': 'PATH', 'value': '/bin'}]))
    put(golden, 'users.sudo.json', envelope({'group': ['ana'], 'rules': None}, 'partial', 'rules need root'))
    put(fixtures, 'users.sudo.json', envelope({'group': ['old'], 'rules': None}))
    check('writing', run(), (0, ''))

    check('a plain reply is the stored one where the machine shows the data',
          read(fixtures, 'users.list.json'), read(golden, 'users.list.json'))
    check('a plain reply is the stored one where it masks a value, with the value the page reply had there',
          read(fixtures, 'proc.top.json')['data'], {'pid': 42, 'cmd': 'init'})
    check('a plain reply is the stored one where the machine shows part of the data, its reason with it',
          read(fixtures, 'users.sudo.json'), read(golden, 'users.sudo.json'))
    with open(rs.TYPES, encoding='utf-8') as f:
        types = f.read()
    check('a null the stored reply gives takes the type a recorded reply shows, and a failure makes the data nullable',
          '"users.list": {\n    name: string;\n    shell: null | string;\n    uid: number;\n  }[] | null;' in types, True)
    check('a masked value takes the type the recorded reply shows', 'pid: number;' in types, True)
    check('no data on the fixture machine and a list on a recorded one',
          '"net.saved": null | {\n    ssid: string;\n  }[];' in types, True)
    check('check after writing', run('--check'), (0, ''))

    put(fixtures, 'users.list@remote.json', envelope([{'name': 'bo', 'uid': '1001', 'shell': None}]))
    status, err = run('--check')
    check('a recorded reply of another type than the stored one gives',
          (status, 'users.list@remote.json /data/0/uid: string where the shape says number' in err), (1, True))
    put(fixtures, 'users.list@remote.json', envelope([{'name': 'bo', 'uid': 1001, 'shell': None}]))

    # The reader renames uid, the stored reply follows; the recorded reply
    # still has the old name.
    with open(rs.TYPES, encoding='utf-8') as f:
        before = f.read()
    put(golden, 'users.list.json', envelope([{'name': 'ana', 'user_id': 1000, 'shell': None}]))
    status, err = run()
    check('writing refuses a recorded reply that keeps a renamed member',
          (status, 'users.list@remote.json /data/0/uid: not in the shape' in err,
           'users.list@remote.json /data/0/user_id: missing' in err), (1, True, True))
    with open(rs.TYPES, encoding='utf-8') as f:
        check('and writes no types', f.read(), before)
    status, err = run('--check')
    check('--check fails on it too', (status, '/data/0/uid: not in the shape' in err), (1, True))
    put(fixtures, 'users.list@remote.json', envelope([{'name': 'bo', 'user_id': 1001, 'shell': None}]))
    check('writing once the recorded reply follows', run(), (0, ''))
    with open(rs.TYPES, encoding='utf-8') as f:
        types = f.read()
    check('the types carry only the new name', ('user_id: number;' in types, 'uid' in types), (True, False))
    put(golden, 'users.list.json', envelope([{'name': 'ana', 'uid': 1000, 'shell': None}]))
    put(fixtures, 'users.list@remote.json', envelope([{'name': 'bo', 'uid': 1001, 'shell': None}]))
    check('back to uid', run(), (0, ''))

    put(golden, 'users.list.json', envelope([{'name': 'ana', 'uid': 1000, 'shell': None},
                                             {'name': 'root', 'uid': 0, 'shell': None}]))
    status, err = run('--check')
    check('a plain reply that is no longer the stored one', (status, 'users.list.json is not tests/golden/users.list.json' in err),
          (1, True))

    put(golden, 'users.list.json', envelope([{'name': 'ana', 'uid': 1000, 'shell': None}]))
    check('back to the stored reply', run(), (0, ''))

    # A page reply's name says what it is: the stored reply's own, or the
    # state it records.
    for name, reply, said in [
        ('users.list@recorded.json', envelope([{'name': 'bo', 'uid': 1, 'shell': None}]),
         'users.list@recorded.json: name the state it records, users.list@<state>.json'),
        ('net.saved.json', envelope([{'ssid': 'home'}]),
         'net.saved.json is not written from a stored reply with data: name the state it records, net.saved@<state>.json'),
        ('proc.env.json', envelope([{'name': 'PATH', 'value': '/bin'}]),
         'proc.env.json is not written from a stored reply with data: name the state it records, proc.env@<state>.json'),
    ]:
        put(fixtures, name, reply)
        status, err = run('--check')
        check(f'--check names {name}', (status, said in err), (1, True))
        status, err = run()
        check(f'writing refuses {name}', (status, said in err), (1, True))
        os.remove(os.path.join(fixtures, name))
    check('--check once each is named for its state', run('--check'), (0, ''))

    # Shapes written by hand: a list the fixture machine leaves empty, a
    # member never null, a query the golden test does not run.
    put(golden, 'jobs.list.json', envelope({'jobs': [], 'owner': None}))
    put(fixtures, 'jobs.list@owner.json', envelope({'jobs': [], 'owner': 'ana'}))
    job = {'object': {'id': 'string', 'done': 'boolean'}, 'optional': []}
    put(tmp, 'written.json', {'jobs.list': {'object': {'jobs': {'array': job}}},
                              'bench.run': {'object': {'ms': 'number'}, 'optional': []}})
    check('writing with written shapes', run(), (0, ''))
    with open(rs.TYPES, encoding='utf-8') as f:
        types = f.read()
    check('a written element fills an empty list, the rest as the replies give it',
          '"jobs.list": {\n    jobs: {\n      done: boolean;\n      id: string;\n    }[];\n    owner: null | string;\n  };' in types, True)
    check('a query no reply shows takes its written shape', '"bench.run": {\n    ms: number;\n  };' in types, True)
    put(tmp, 'written.json', {'jobs.list': {'object': {'owner': 'string'}}})
    status, err = run()
    check('a written shape a stored reply leaves is refused',
          (status, 'tests/golden/jobs.list.json /data/owner: null where the shape says string' in err), (1, True))
    put(golden, 'jobs.list.json', envelope({'jobs': [], 'owner': 'root'}))
    put(fixtures, 'jobs.list@owner.json', envelope({'jobs': [], 'owner': None}))
    status, err = run()
    check('so is one a recorded reply leaves',
          (status, 'jobs.list@owner.json /data/owner: null where the shape says string' in err), (1, True))

if failures:
    print('\n'.join(failures))
    sys.exit(1)
