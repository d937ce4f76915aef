"""A palette of colours: an enum with tuple values and methods, named
tuples for colours and swatches, member lookups by name and value."""

import enum
from typing import NamedTuple


class RGB(NamedTuple):
    red: int
    green: int
    blue: int

    def hex(self) -> str:
        return "#%02x%02x%02x" % self

    def mix(self, other: "RGB") -> "RGB":
        return RGB(*((a + b) // 2 for a, b in zip(self, other)))


class Tone(enum.Enum):
    RED = RGB(255, 0, 0)
    GREEN = RGB(0, 255, 0)
    BLUE = RGB(0, 0, 255)

    @classmethod
    def brightest(cls) -> "Tone":
        return max(cls, key=lambda t: sum(t.value))


class Finish(enum.Enum):
    MATTE = "matte"
    GLOSS = "gloss"


class Swatch(NamedTuple):
    tone: Tone
    finish: Finish
    name: str = ""


def main() -> None:
    red = Tone.RED
    #? red
    #? Tone.RED.value
    #? Tone.RED.value.hex()
    #? red.value
    #? red.name
    #? red.value.mix(Tone.BLUE.value)
    swatch = Swatch(Tone.GREEN, Finish.GLOSS, "leaf")
    #? swatch.tone
    #? swatch.tone.value
    #? swatch.finish.value
    renamed = swatch._replace(name="moss")
    #? renamed
    #? renamed.name
    looked_up = Tone["BLUE"]
    #? looked_up
    #? looked_up.value
    by_value = Finish("matte")
    #? by_value
    #? by_value.value
    every = list(Tone)
    #? every
    #? every[0]
    #? every[0].value
    #? Tone.brightest()
    for tone in Tone:
        #? tone
        #? tone.value
        print(tone.value.hex())
    counts = {finish: 0 for finish in Finish}
    #? counts
    #? list(counts)[0]
    pairs = list(zip(Tone, Finish))
    #? pairs[0]
    mixed = RGB(1, 2, 3)._replace(red=9)
    #? mixed
    #? RGB._make([4, 5, 6])
    print(swatch, renamed, looked_up, by_value, mixed)


if __name__ == "__main__":
    main()
