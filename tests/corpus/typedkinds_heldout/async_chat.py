"""A chat room simulated in one event loop: rooms entered with async with,
messages streamed by async generators, replies gathered from bots."""

import asyncio
import contextlib
import dataclasses
import datetime
from typing import AsyncGenerator, AsyncIterator


@dataclasses.dataclass
class Message:
    author: str
    text: str
    sent: datetime.datetime

    def short(self) -> str:
        return self.text[:10]


class Room:
    def __init__(self, topic: str) -> None:
        self.topic = topic
        self.members: set[str] = set()
        self.log: list[Message] = []

    def post(self, author: str, text: str) -> Message:
        msg = Message(author, text, datetime.datetime(2024, 1, 1))
        self.log.append(msg)
        return msg


@contextlib.asynccontextmanager
async def joined(room: Room, who: str) -> AsyncGenerator[Room, None]:
    room.members.add(who)
    try:
        yield room
    finally:
        room.members.discard(who)


async def stream(room: Room) -> AsyncIterator[Message]:
    for msg in list(room.log):
        await asyncio.sleep(0)
        yield msg


async def bot_reply(room: Room, name: str) -> Message:
    await asyncio.sleep(0)
    return room.post(name, "hello from " + name)


async def count_members(room: Room) -> int:
    return len(room.members)


async def history(room: Room) -> list[Message]:
    return [m async for m in stream(room)]


async def main() -> None:
    lobby = Room("lobby")
    async with joined(lobby, "ann") as room:
        #? room
        #? room.post("ann", "hi")
        replies = await asyncio.gather(bot_reply(room, "echo"), bot_reply(room, "eliza"))
        #?~ replies
        #? replies[1]
        reply, members = await asyncio.gather(bot_reply(room, "third"), count_members(room))
        #? reply
        #? members
        async for msg in stream(room):
            #? msg
            #? msg.sent
            print(msg.short())
        past = await history(room)
        #? past
        #? past[0]
        #? [m.$author for m in past if m.text]
    pending = asyncio.create_task(bot_reply(lobby, "late"))
    #? pending
    late = await pending
    #? late
    #? late.text
    inbox: asyncio.Queue[Message] = asyncio.Queue(maxsize=4)
    await inbox.put(late)
    got = await inbox.get()
    #? got
    #? inbox.qsize()
    timed = await asyncio.wait_for(count_members(lobby), timeout=60)
    #? timed
    shielded = await asyncio.shield(bot_reply(lobby, "guard"))
    #? shielded
    async with asyncio.timeout(60) as scope:
        #? scope
        await asyncio.sleep(0)
    lock = asyncio.Lock()
    async with lock:
        #? lock
        await asyncio.sleep(0)
    print(replies, reply, members, past, late, got, timed, shielded)


if __name__ == "__main__":
    asyncio.run(main())
