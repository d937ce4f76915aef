"""Annotated parameters, attributes and locals."""

import decimal
import fractions


class Account:
    owner: str
    balance: decimal.Decimal
    tags: list[str]

    def __init__(self, owner: str, balance: decimal.Decimal) -> None:
        self.owner = owner
        self.balance = balance
        self.tags = []
        self.history: list[tuple[str, decimal.Decimal]] = []

    def deposit(self, amount: decimal.Decimal, note: str = "") -> decimal.Decimal:
        #? amount
        self.balance += amount
        #? note
        self.history.append((note, amount))
        #? self.history
        return self.balance

    def label(self, width: int = 20, fill: str = " ") -> str:
        #? width
        text = self.owner.ljust(width, fill)
        #? self.owner
        #? self.tags
        return text


def describe(account: Account, ratio: fractions.Fraction, scale: float = 1.0, *names: str,
             **options: int) -> str:
    #? account
    #? account.balance
    #? ratio
    #? scale
    #? names
    #? options
    total: int = sum(options.values())
    #? total
    return "%s %s %d" % (account.owner, ratio, total)


def main() -> None:
    acct = Account("ada", decimal.Decimal("10.50"))
    acct.deposit(decimal.Decimal("2"), "gift")
    acct.label()
    describe(acct, fractions.Fraction(1, 3), 2.0, "x", "y", depth=3)
    count: int = len(acct.tags)
    #? count
    ratio: float = count / 3
    #? ratio
    print(acct.label(10))


if __name__ == "__main__":
    main()
