"""A builder whose methods return Self, and a subclass of it."""

from typing import Self


class Query:
    def __init__(self) -> None:
        self.parts: list[str] = []
        self.limit_to: int | None = None

    def select(self, *columns: str) -> Self:
        self.parts.append("SELECT " + ", ".join(columns))
        return self

    def where(self, condition: str) -> Self:
        self.parts.append("WHERE " + condition)
        return self

    def limit(self, n: int) -> Self:
        self.limit_to = n
        return self

    def build(self) -> str:
        return " ".join(self.parts)

    @classmethod
    def create(cls) -> Self:
        return cls()


class OrderedQuery(Query):
    def order_by(self, column: str) -> Self:
        self.parts.append("ORDER BY " + column)
        return self


def main() -> None:
    q = Query().select("a", "b")
    #? q
    q2 = q.where("a > 1").limit(3)
    #? q2
    made = Query.create()
    #? made
    oq = OrderedQuery().select("x").order_by("x")
    #? oq
    chained = OrderedQuery.create().where("y").order_by("y")
    #? chained
    sql = chained.build()
    #? sql
    print(sql)


if __name__ == "__main__":
    main()
