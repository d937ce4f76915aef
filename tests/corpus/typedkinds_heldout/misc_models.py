"""A small object store: models with class methods that return Self,
repositories generic over their model, factories kept in dictionaries, and
a connection that starts as None."""

import dataclasses
import sqlite3
from typing import Callable, ClassVar, Generic, Iterator, Optional, Protocol, Self, Type, TypeVar


class Model:
    table: ClassVar[str] = ""

    def __init__(self, ident: int) -> None:
        self.ident = ident

    @classmethod
    def load(cls, ident: int) -> Self:
        return cls(ident)

    def key(self) -> str:
        return "%s:%d" % (self.table, self.ident)


class User(Model):
    table = "users"

    def greet(self) -> str:
        return "hi %d" % self.ident


class Group(Model):
    table = "groups"


M = TypeVar("M", bound=Model)


class Repository(Generic[M]):
    def __init__(self, kind: Type[M]) -> None:
        self.kind = kind
        self.rows: dict[int, M] = {}

    def get(self, ident: int) -> M:
        if ident not in self.rows:
            self.rows[ident] = self.kind.load(ident)
        return self.rows[ident]

    def all(self) -> Iterator[M]:
        return iter(self.rows.values())


class Clock(Protocol):
    def now(self) -> float: ...


class FixedClock:
    def now(self) -> float:
        return 1.5


@dataclasses.dataclass
class Audit:
    clock: Clock
    entries: list[tuple[float, str]] = dataclasses.field(default_factory=list)

    def note(self, what: str) -> tuple[float, str]:
        entry = (self.clock.now(), what)
        #? self.clock.now()
        self.entries.append(entry)
        return entry


def save_all(items: list[M], on_save: Callable[[M], str]) -> list[str]:
    out = []
    for item in items:
        #? item
        #? on_save(item)
        out.append(on_save(item))
    return out


_conn: Optional[sqlite3.Connection] = None


def connection() -> sqlite3.Connection:
    global _conn
    if _conn is None:
        _conn = sqlite3.connect(":memory:")
    return _conn


def main() -> None:
    users = Repository(User)
    #? users
    #? users.get(1)
    #? users.get(1).greet()
    #? next(users.all())
    kinds: dict[str, Type[Model]] = {"user": User, "group": Group}
    #?~ kinds["user"]
    #?~ kinds["user"].load(2)
    factories: list[Callable[[int], Model]] = [User, Group]
    #?~ factories[0](3)
    #? User.load(4)
    audit = Audit(FixedClock())
    #? audit.note("start")
    audit.note("started")
    #? audit.clock.now()
    save_all([User(5)], lambda u: u.key())
    db = None
    db = connection()
    #? db
    cursor = db.execute("select 1")
    #? cursor
    #? cursor.fetchone()
    #? connection().cursor()
    pending: Optional[User] = None
    for ident in range(2):
        pending = users.get(ident)
    #? pending
    #? User.__name__
    #? User.__mro__
    #? User.table
    #? users.kind
    #? sqlite3.__name__
    #? save_all.__name__
    connection().close()
    print(audit, pending)


if __name__ == "__main__":
    main()
