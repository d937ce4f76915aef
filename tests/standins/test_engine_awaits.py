"""The engine's reading of asynchronous code, against the runtime: each name
the program binds in its coroutine resolves to the class of the value the
interpreter gives it there (a coroutine and an async generator as the
typing stub's classes that stand for them)."""

import asyncio
import os
import textwrap

import pytest

import versionneeds
from valueclasses import ProbeClasses, ProgramFixture, RuntimeClasses

from pysource import inferenceengine as ie
from pysource._engine import stubs as _stubs

versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)

PROGRAM = '''\
import asyncio
import contextlib
from typing import AsyncIterator, Awaitable

class Row:
    def cells(self) -> list[str]:
        return []

class Cursor:
    async def __aenter__(self) -> "Cursor":
        return self
    async def __aexit__(self, *exc: object) -> None:
        return None
    async def fetch(self) -> Row:
        return Row()

class Rows:
    def __init__(self) -> None:
        self.left = 1
    def __aiter__(self) -> "Rows":
        return self
    async def __anext__(self) -> Row:
        if self.left:
            self.left -= 1
            return Row()
        raise StopAsyncIteration

class Ticket:
    def __await__(self):
        yield from ()
        return Row()

async def fetch_row() -> Row:
    return Row()

async def plain():
    return Row()

async def fetch_rows() -> list[Row]:
    return [Row()]

async def rows() -> AsyncIterator[Row]:
    yield Row()

async def bare_rows():
    yield Row()

@contextlib.asynccontextmanager
async def opened() -> AsyncIterator[Cursor]:
    yield Cursor()

def later(x: Awaitable[Row]) -> Awaitable[Row]:
    return x

async def probe():
    coro = fetch_row()
    row = await coro
    direct = await fetch_row()
    inferred = await plain()
    unawaited = plain()
    async with Cursor() as cur:
        fetched = await cur.fetch()
    async with opened() as managed:
        pass
    async for r in rows():
        pass
    async for b in bare_rows():
        pass
    agen = bare_rows()
    async for item in Rows():
        pass
    both = await asyncio.gather(fetch_row(), plain())
    first, second = await asyncio.gather(fetch_row(), asyncio.sleep(0, "s"))
    spread = await asyncio.gather(*[fetch_row(), fetch_row()])
    task = asyncio.create_task(fetch_row())
    done = await task
    waited = await asyncio.wait_for(fetch_row(), 10)
    shielded = await asyncio.shield(fetch_row())
    passed = await later(fetch_row())
    ticketed = await Ticket()
    queue: asyncio.Queue[Row] = asyncio.Queue()
    await queue.put(Row())
    got = await queue.get()
    cells = (await fetch_row()).cells()
    for each in await fetch_rows():
        pass
    collected = [x async for x in rows()]
    collected_item = collected[0]
    unawaited.close()
    await agen.aclose()
    return locals()
'''

# names whose value is kept for the runtime's sake (what was awaited) or is a temporary
LEFT_OUT = {"item"}


def runtime_classes():
    scope = {}
    exec(compile(PROGRAM, "<awaits>", "exec"), scope)
    return RuntimeClasses(asyncio.run(scope["probe"]()))


program = ProgramFixture("awaits", PROGRAM)


RUNTIME = runtime_classes()


@pytest.mark.parametrize("name", sorted(set(RUNTIME) - LEFT_OUT))
def test_an_async_value_is_what_the_runtime_gives(program, name):
    engine, loc = program
    assert ProbeClasses(engine, loc, name) == {RUNTIME[name]}


def test_without_the_stubs_an_async_call_gives_its_result(tmp_path, monkeypatch):
    monkeypatch.setenv(_stubs.kStdlibStubsSetting, "")
    (tmp_path / "prog.py").write_text(textwrap.dedent('''\
        class Row:
            pass
        async def fetch() -> Row:
            return Row()
        async def probe():
            row = await fetch()
            made = fetch()
        '''), encoding="utf-8")
    engine = ie.CInferenceEngine([str(tmp_path), STDLIB])
    loc = engine.GetLocForNameInImportNamespace("prog", None)
    assert ProbeClasses(engine, loc, "row") == {"Row"}
    assert ProbeClasses(engine, loc, "made") == {"Row"}
