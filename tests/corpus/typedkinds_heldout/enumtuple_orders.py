"""A shop's orders: statuses and currencies as enums, lines and totals as
named tuples, permissions as flags."""

import enum
import typing
from collections import namedtuple


class Status(enum.Enum):
    NEW = enum.auto()
    PAID = enum.auto()
    SHIPPED = enum.auto()

    def next(self) -> "Status":
        members = list(Status)
        return members[min(members.index(self) + 1, len(members) - 1)]


class Currency(enum.StrEnum):
    EUR = "eur"
    USD = "usd"


class Access(enum.IntFlag):
    READ = 1
    WRITE = 2
    ADMIN = 4


class Weekday(enum.IntEnum):
    MON = 0
    TUE = 1
    WED = 2


class Line(typing.NamedTuple):
    product: str
    quantity: int
    unit_price: float

    @property
    def amount(self) -> float:
        return self.quantity * self.unit_price


Total = namedtuple("Total", "net tax gross")


class Order:
    def __init__(self, number: int, currency: Currency) -> None:
        self.number = number
        self.currency = currency
        self.status = Status.NEW
        self.lines: list[Line] = []

    def total(self) -> Total:
        net = sum(line.amount for line in self.lines)
        return Total(net, net * 0.2, net * 1.2)


def main() -> None:
    order = Order(7, Currency.EUR)
    #? order.status
    #? order.status.name
    #? order.status.value
    #? order.currency.value
    #? order.status.next()
    order.lines.append(Line("pen", 3, 1.5))
    line = order.lines[0]
    #? line
    #? line.amount
    #? line.product
    bigger = line._replace(quantity=10)
    #? bigger
    #? bigger.quantity
    #? line._asdict()
    #? Line._field_defaults
    total = order.total()
    #? total
    #? total._asdict()
    first_status = list(Status)[0]
    #? first_status
    #? first_status.value
    names = [s.name for s in Status]
    #? names
    #? [s.$value for s in Status]
    for currency in Currency:
        #? currency
        #? currency.value
        print(currency.upper())
    rights = Access.READ | Access.WRITE
    #? rights
    #? rights.value
    #? Access(3)
    day = Weekday.TUE
    #? day.value
    #? day.name
    #? Weekday(2)
    #? max(Weekday)
    status_by_value = {s.value: s for s in Status}
    #? status_by_value
    #? status_by_value[1]
    print(order, bigger, total, rights, day)


if __name__ == "__main__":
    main()
