"""Properties, cached properties, class and static methods."""

import functools
import pathlib


class Config:
    def __init__(self, root: str) -> None:
        self._root = root
        self._values: dict[str, str] = {}

    @property
    def root(self) -> pathlib.Path:
        return pathlib.Path(self._root)

    @property
    def name(self) -> str:
        return self.root.name

    @name.setter
    def name(self, value: str) -> None:
        self._root = str(self.root.with_name(value))

    @functools.cached_property
    def keys(self) -> list[str]:
        return sorted(self._values)

    @classmethod
    def default(cls) -> "Config":
        return cls("/tmp/app")

    @staticmethod
    def parse_line(line: str) -> tuple[str, str]:
        key, _, value = line.partition("=")
        return key.strip(), value.strip()


def main() -> None:
    cfg = Config.default()
    #? cfg
    #?~ cfg.root
    #? cfg.name
    #? cfg.keys
    parent = cfg.root.parent
    #?~ parent
    kv = Config.parse_line("a = 1")
    #? kv
    key, value = kv
    #? key
    #? value
    print(cfg.name, parent, key, value)


if __name__ == "__main__":
    main()
