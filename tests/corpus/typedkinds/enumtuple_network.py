"""Network settings: flags of a connection, protocols with values of their
own, addresses as named tuples of collections and typing."""

import collections
import enum
import typing


class Option(enum.Flag):
    NONE = 0
    KEEPALIVE = enum.auto()
    NODELAY = enum.auto()
    REUSE = enum.auto()


class Protocol(enum.Enum):
    TCP = (6, "stream")
    UDP = (17, "datagram")

    def __init__(self, number: int, style: str) -> None:
        self.number = number
        self.style = style


class Port(enum.IntEnum):
    HTTP = 80
    HTTPS = 443
    SSH = 22


Endpoint = collections.namedtuple("Endpoint", ["host", "port"])


class Route(typing.NamedTuple):
    source: str
    target: str
    hops: list[str]
    weight: float = 1.0


class Step(enum.Enum):
    FIRST = enum.auto()
    SECOND = enum.auto()


def main() -> None:
    options = Option.KEEPALIVE | Option.NODELAY
    #? options
    #? options.value
    single = Option.REUSE
    #? single.name
    #? Option.KEEPALIVE in options
    tcp = Protocol.TCP
    #? tcp
    #? tcp.value
    #? tcp.style
    #? tcp.number
    every = list(Protocol)
    #? every
    #? every[-1]
    port = Port.HTTPS
    #? port
    #? port.value
    #? port + 1
    sorted_ports = sorted(Port)
    #? sorted_ports[0]
    home = Endpoint("localhost", 8080)
    #? home
    #? home._replace(port=9090)
    route = Route("a", "b", ["x", "y"])
    #? route
    #? route.hops
    #? route.weight
    #? route._asdict()
    longer = route._replace(hops=route.hops + ["z"])
    #? longer
    step = Step.SECOND
    #? step.value
    #? Step(1)
    for opt in Option:
        #? opt
        print(opt.name)
    print(options, tcp, port, home, longer)


if __name__ == "__main__":
    main()
