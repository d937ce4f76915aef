"""A pool of workers sharing a job queue: locks and semaphores, a class
with __aenter__, events and results awaited from tasks."""

import asyncio
import dataclasses
import types
from typing import Optional


@dataclasses.dataclass
class Job:
    ident: int
    payload: str

    def cost(self) -> int:
        return len(self.payload)


@dataclasses.dataclass
class Outcome:
    job: Job
    worker: str
    ok: bool = True


class Ledger:
    """Keeps the outcomes; entered with `async with` to hold its lock."""

    def __init__(self) -> None:
        self.outcomes: list[Outcome] = []
        self._lock = asyncio.Lock()

    async def __aenter__(self) -> "Ledger":
        await self._lock.acquire()
        return self

    async def __aexit__(self, kind: Optional[type], value: Optional[BaseException],
                        trace: Optional[types.TracebackType]) -> None:
        self._lock.release()

    def add(self, outcome: Outcome) -> None:
        self.outcomes.append(outcome)


class Connection:
    def __init__(self, dsn: str) -> None:
        self.dsn = dsn
        self.queries = 0

    async def __aenter__(self) -> "Cursor":
        return Cursor(self)

    async def __aexit__(self, *exc: object) -> None:
        self.queries = 0


class Cursor:
    def __init__(self, conn: Connection) -> None:
        self.conn = conn

    async def execute(self, sql: str) -> list[tuple[int, str]]:
        self.conn.queries += 1
        await asyncio.sleep(0)
        return [(1, sql)]


async def work(name: str, jobs: "asyncio.Queue[Job]", ledger: Ledger, limit: asyncio.Semaphore) -> int:
    done = 0
    while not jobs.empty():
        job = await jobs.get()
        #? job
        #? job.payload
        async with limit:
            await asyncio.sleep(0)
        async with ledger as book:
            #? book
            book.add(Outcome(job, name))
        jobs.task_done()
        done += 1
    return done


async def main() -> None:
    jobs: asyncio.Queue[Job] = asyncio.Queue()
    for i in range(6):
        jobs.put_nowait(Job(i, "x" * i))
    ledger = Ledger()
    limit = asyncio.Semaphore(2)
    #? limit
    workers = [asyncio.create_task(work("w%d" % n, jobs, ledger, limit)) for n in range(3)]
    #? workers
    #? workers[0]
    counts = await asyncio.gather(*workers)
    #?~ counts
    #? counts[0]
    await jobs.join()
    #? ledger.outcomes[0]
    #? ledger.outcomes[0].job
    async with Connection("memory://") as cursor:
        #? cursor
        rows = await cursor.execute("select 1")
        #? rows
        #? rows[0]
        #? cursor.conn
    ready = asyncio.Event()
    #? ready
    ready.set()
    flag = await ready.wait()
    #? flag
    future: asyncio.Future[str] = asyncio.get_running_loop().create_future()
    future.set_result("ok")
    answer = await future
    #? answer
    finished, pending = await asyncio.wait([asyncio.create_task(asyncio.sleep(0, "z"))])
    #? finished
    print(counts, rows, answer, finished, pending)


if __name__ == "__main__":
    asyncio.run(main())
