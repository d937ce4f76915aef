"""An inventory report built from comprehensions, generator expressions
and small lambdas."""

import dataclasses
import re


@dataclasses.dataclass
class Item:
    sku: str
    name: str
    price: float
    tags: list[str] = dataclasses.field(default_factory=list)

    def total(self, count: int) -> float:
        return self.price * count


@dataclasses.dataclass
class Shelf:
    code: str
    items: list[Item]


SIZE = re.compile(r"(\d+)(ml|g)")


def build() -> list[Shelf]:
    return [
        Shelf("A1", [Item("p1", "Tea", 3.5, ["drink"]), Item("p2", "Rice 500g", 2.0, ["food", "dry"])]),
        Shelf("B2", [Item("p3", "Milk 750ml", 1.2, ["drink", "cold"])]),
    ]


def main() -> None:
    shelves = build()
    names = [item.name for shelf in shelves for item in shelf.items]
    #? names
    #? [n.$strip() for n in names]
    #? [i.$name for s in shelves for i in s.items]
    #? [i for s in shelves for i in s.$items]
    #? [t.$upper() for s in shelves for i in s.items for t in i.tags]
    #? [i for s in shelves for i in s.items if i.$price > 1.5]
    by_sku = {item.sku: item for shelf in shelves for item in shelf.items}
    #? by_sku
    #? {k.$upper(): v for k, v in by_sku.items()}
    #? {k: v.$total(2) for k, v in by_sku.items()}
    tags = {t for item in by_sku.values() for t in item.tags}
    #? tags
    #? {t.$title() for item in by_sku.values() for t in item.tags}
    cheapest = min(by_sku.values(), key=lambda it: it.price)
    #? cheapest
    #? min(by_sku.values(), key=lambda it: it.$price)
    #? sorted(shelves, key=lambda sh: len(sh.$items))
    #? list(map(lambda it: it.$sku, by_sku.values()))
    #? list(filter(lambda name: name.$endswith("g"), names))
    sizes = [m for n in names if (m := SIZE.search(n))]
    #? sizes
    #? m
    #? [m.$group(1) for n in names if (m := SIZE.search(n))]
    totals = (item.total(3) for item in by_sku.values())
    #? totals
    #? sum(i.$total(2) for i in by_sku.values())
    first_drink = next(i for i in by_sku.values() if "drink" in i.tags)
    #? first_drink
    #? [(n, i.$name) for n, i in enumerate(by_sku.values())]
    pairs = list(zip(names, by_sku.values()))
    #? [p.$price for _, p in pairs]
    print(names, tags, cheapest, sizes, list(totals), first_drink, pairs)


if __name__ == "__main__":
    main()
