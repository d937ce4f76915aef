"""What the definedness tests share: an engine over a small tree the test
writes, a support object over it, scope informations made by hand or read by
the engine, and the record layouts as tuples."""

from pysource import boundprobe as bp, scopeinfo, symbolinfo as si

import boundprobeconsumer as bc
from walkfixtures import engine_over, loc_of, url_prefix, write_tree  # noqa: F401

LOOP_FIELDS = ("set_seen", "set_seen_in_pyi", "hint_set_seen", "hint_set_seen_in_pyi", "nonlocal_seen",
               "import_seen", "import_as_seen", "last_was_set_in_pyi", "pyi_file_only", "arg_seen")


def loop(**members):
    """A loop record with the named members set (the others 0)."""
    unknown = set(members) - set(LOOP_FIELDS)
    assert not unknown, unknown
    return tuple(int(members.get(f, 0)) for f in LOOP_FIELDS)


def flags(used=0, local=0, pyi=0, names=0, type_params=0):
    """A filter-flag record in member order."""
    return (used, local, pyi, names, type_params)


def made_info(loc, scope):
    return scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(loc, scope), {}, 0.0, False)


def name_in(loc, scope, name):
    return si.FullyScopedName(loc, scope, name)


def support_for(engine):
    return bp.CIsDefinedSupport(engine, engine._fLocCache)
