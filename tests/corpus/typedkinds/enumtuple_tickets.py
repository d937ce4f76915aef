"""A ticket tracker's states and priorities as enums, its records as named
tuples."""

import enum
from typing import NamedTuple


class Priority(enum.IntEnum):
    LOW = 1
    NORMAL = 2
    HIGH = 3
    URGENT = 4

    def escalated(self) -> "Priority":
        return Priority(min(self.value + 1, Priority.URGENT))


class State(enum.Enum):
    OPEN = "open"
    WAITING = "waiting"
    CLOSED = "closed"

    @property
    def is_final(self) -> bool:
        return self is State.CLOSED


class Label(enum.StrEnum):
    BUG = enum.auto()
    FEATURE = enum.auto()
    QUESTION = enum.auto()


class Ticket(NamedTuple):
    number: int
    title: str
    priority: Priority
    state: State = State.OPEN

    def summary(self) -> str:
        return "#%d %s" % (self.number, self.title)


def triage(tickets: list[Ticket]) -> dict[State, list[Ticket]]:
    out: dict[State, list[Ticket]] = {s: [] for s in State}
    for st in State:
        #? st
        #? st.value
        #? st.name
        out[st] = [t for t in tickets if t.state is st]
    return out


def main() -> None:
    first = Ticket(1, "crash on start", Priority.HIGH)
    #? first
    #? first.priority
    #? first.title
    #? Priority.HIGH.value
    #? Priority.HIGH.name
    #? State.OPEN.value
    current = first.state
    #? current
    #? current.value
    closed = first._replace(state=State.CLOSED)
    #? closed
    #? closed.state
    as_dict = first._asdict()
    #? as_dict
    fields = Ticket._fields
    #? fields
    made = Ticket._make([2, "slow search", Priority.LOW, State.WAITING])
    #? made
    number, title, priority, state = made
    #? title
    #? priority
    lowest = list(Priority)[0]
    #? lowest
    #? lowest.escalated()
    for p in Priority:
        #? p
        print(p.escalated())
    label = Label.BUG
    #? label
    #? label.value
    #? Label("feature")
    by_name = State["WAITING"]
    #? by_name
    #? by_name.is_final
    members = State.__members__
    #? members
    triage([first, closed, made])


if __name__ == "__main__":
    main()
