"""Classes as values: Type[C], type[C], List[C] and factories."""

from typing import List, Type


class Plugin:
    registry: "dict[str, Type[Plugin]]" = {}

    def __init__(self, name: str) -> None:
        self.name = name

    def run(self) -> str:
        return self.name

    @classmethod
    def register(cls, key: str) -> None:
        cls.registry[key] = cls


class Loud(Plugin):
    def run(self) -> str:
        return self.name.upper()


def make(kind: Type[Plugin], name: str) -> Plugin:
    #? kind
    return kind(name)


def build(kinds: type[Plugin]) -> None:
    #? kinds
    print(kinds("x").run())


def run_all(plugins: List[Plugin]) -> None:
    #? plugins
    for plugin in plugins:
        #?~ plugin
        print(plugin.run())


def main() -> None:
    made = make(Plugin, "p")
    #? made
    loud_cls: Type[Plugin] = Loud
    #?~ loud_cls
    build(Plugin)
    run_all([made, Loud("l")])
    cls = type(made)
    #? cls
    Plugin.register("p")
    print(made.run())


if __name__ == "__main__":
    main()
