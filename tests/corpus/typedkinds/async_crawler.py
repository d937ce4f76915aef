"""A pretend crawler: sessions opened as async context managers, pages
fetched by coroutines, results gathered and queued."""

import asyncio
import contextlib
import dataclasses
from typing import AsyncIterator


@dataclasses.dataclass
class Page:
    url: str
    body: str
    links: list[str]

    def words(self) -> int:
        return len(self.body.split())


class Session:
    def __init__(self, name: str) -> None:
        self.name = name
        self.fetched: list[str] = []

    async def fetch(self, url: str) -> Page:
        await asyncio.sleep(0)
        self.fetched.append(url)
        return Page(url, "some text of " + url, [url + "/a", url + "/b"])

    async def close(self) -> None:
        await asyncio.sleep(0)


@contextlib.asynccontextmanager
async def open_session(name: str) -> AsyncIterator[Session]:
    session = Session(name)
    try:
        yield session
    finally:
        await session.close()


async def walk(session: Session, start: str, depth: int) -> AsyncIterator[Page]:
    page = await session.fetch(start)
    yield page
    if depth:
        for link in page.links:
            async for deeper in walk(session, link, depth - 1):
                #? deeper
                yield deeper


async def title_of(session: Session, url: str) -> str:
    page = await session.fetch(url)
    return page.body.title()


async def count_words(session: Session, url: str) -> int:
    return (await session.fetch(url)).words()


async def main() -> None:
    async with open_session("crawler") as session:
        #? session
        page = await session.fetch("http://example.invalid")
        #? page
        #? page.links
        async for found in walk(session, "http://example.invalid", 1):
            #? found
            print(found.url)
        pages = await asyncio.gather(session.fetch("u1"), session.fetch("u2"))
        #?~ pages
        #? pages[0]
        title, words = await asyncio.gather(title_of(session, "u3"), count_words(session, "u4"))
        #? title
        #? words
        task = asyncio.create_task(session.fetch("u5"))
        #? task
        done = await task
        #? done
        queue: asyncio.Queue[Page] = asyncio.Queue()
        #? queue
        await queue.put(done)
        item = await queue.get()
        #? item
        waited = await asyncio.wait_for(title_of(session, "u6"), 60)
        #? waited
        collected = [p async for p in walk(session, "u7", 0)]
        #? collected
        #? session.fetched
    loop = asyncio.get_running_loop()
    #?~ loop
    print(page, pages, title, words, item, waited, collected, loop)


if __name__ == "__main__":
    asyncio.run(main())
