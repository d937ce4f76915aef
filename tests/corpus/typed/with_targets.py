"""with targets: files, context managers of the library and our own."""

import contextlib
import io
import os
import tempfile
import threading
import zipfile
from typing import Iterator, Self


class Session:
    def __init__(self, name: str) -> None:
        self.name = name
        self.open = False

    def __enter__(self) -> Self:
        self.open = True
        return self

    def __exit__(self, *exc: object) -> None:
        self.open = False

    def send(self, data: bytes) -> int:
        return len(data)


@contextlib.contextmanager
def buffer(initial: str) -> Iterator[io.StringIO]:
    stream = io.StringIO(initial)
    try:
        yield stream
    finally:
        stream.close()


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "notes.txt")
        with open(path, "w", encoding="utf-8") as out:
            #? out
            out.write("one\ntwo\n")
        with open(path, encoding="utf-8") as text_file:
            #? text_file
            lines = text_file.readlines()
            #? lines
        with open(path, "rb") as binary:
            #? binary
            head = binary.read(3)
            #? head
        with tempfile.NamedTemporaryFile(dir=tmp) as named:
            #? named
            named.write(b"x")
        archive = os.path.join(tmp, "a.zip")
        with zipfile.ZipFile(archive, "w") as zf:
            #? zf
            zf.writestr("a.txt", "a")
    with Session("s") as s:
        #? s
        sent = s.send(b"abc")
        #? sent
    with buffer("hello") as buf:
        #? buf
        value = buf.getvalue()
        #? value
    lock = threading.Lock()
    with lock:
        #?~ lock
        held = lock.locked()
    with contextlib.suppress(KeyError), io.BytesIO(b"12") as raw:
        #? raw
        print(held, raw.read())


if __name__ == "__main__":
    main()
