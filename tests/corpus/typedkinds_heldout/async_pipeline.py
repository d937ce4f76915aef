"""A data pipeline of coroutine stages: a reader class with __aenter__,
async iterators of batches, stages joined by queues and task groups."""

import asyncio
import dataclasses
import io
from typing import AsyncIterator, Optional, Self


@dataclasses.dataclass
class Record:
    key: str
    amount: int


@dataclasses.dataclass
class Batch:
    number: int
    records: list[Record]

    def total(self) -> int:
        return sum(r.amount for r in self.records)


class Reader:
    def __init__(self, text: str) -> None:
        self.source = io.StringIO(text)
        self.opened = False

    async def __aenter__(self) -> Self:
        self.opened = True
        return self

    async def __aexit__(self, *exc: object) -> Optional[bool]:
        self.opened = False
        return None

    def __aiter__(self) -> AsyncIterator[Record]:
        return self.records()

    async def records(self) -> AsyncIterator[Record]:
        for line in self.source:
            key, _, amount = line.strip().partition(",")
            await asyncio.sleep(0)
            yield Record(key, int(amount))


async def batches(reader: Reader, size: int) -> AsyncIterator[Batch]:
    chunk: list[Record] = []
    number = 0
    async for record in reader:
        #? record
        #? record.key
        chunk.append(record)
        if len(chunk) == size:
            yield Batch(number, chunk)
            number, chunk = number + 1, []
    if chunk:
        yield Batch(number, chunk)


async def summarise(batch: Batch) -> dict[str, int]:
    await asyncio.sleep(0)
    out: dict[str, int] = {}
    for r in batch.records:
        out[r.key] = out.get(r.key, 0) + r.amount
    return out


async def main() -> None:
    text = "a,1\nb,2\na,3\nc,4\nb,5\n"
    async with Reader(text) as reader:
        #? reader
        #? reader.source
        async for batch in batches(reader, 2):
            #? batch
            #? batch.records
            #? batch.total()
            print(batch.number)
    async with Reader(text) as again:
        all_batches = [b async for b in batches(again, 3)]
        #? all_batches
        #? all_batches[0]
    sums = await asyncio.gather(*(summarise(b) for b in all_batches))
    #?~ sums
    #? sums[0]
    one = await summarise(all_batches[0])
    #? one
    #? one.items()
    async with asyncio.TaskGroup() as group:
        #? group
        job = group.create_task(summarise(all_batches[-1]))
        #? job
    #? job.result()
    stage: asyncio.Queue[Optional[Batch]] = asyncio.Queue()
    for b in all_batches:
        stage.put_nowait(b)
    stage.put_nowait(None)
    while (item := await stage.get()) is not None:
        #? item
        print(item.number)
    loop = asyncio.get_running_loop()
    started = loop.time()
    #? started
    future = loop.run_in_executor(None, sum, [1, 2])
    #? future
    print(sums, one, job, started, await future)


if __name__ == "__main__":
    asyncio.run(main())
