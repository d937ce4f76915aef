"""An HTTP-like request router: handlers registered as callables and as
classes, protocols for middleware, names that are None until set up."""

import dataclasses
import json
import sys
from typing import Awaitable, Callable, Dict, List, Optional, Protocol, Type, TypeVar


@dataclasses.dataclass
class Request:
    path: str
    body: bytes = b""
    headers: dict[str, str] = dataclasses.field(default_factory=dict)

    def json(self) -> dict:
        return json.loads(self.body or b"{}")


@dataclasses.dataclass
class Response:
    status: int
    text: str

    def ok(self) -> bool:
        return self.status < 400


Handler = Callable[[Request], Response]


class Middleware(Protocol):
    def wrap(self, handler: Handler) -> Handler: ...

    def name(self) -> str: ...


class Logging:
    def __init__(self) -> None:
        self.seen: list[str] = []

    def wrap(self, handler: Handler) -> Handler:
        def inner(request: Request) -> Response:
            self.seen.append(request.path)
            return handler(request)
        return inner

    def name(self) -> str:
        return "logging"


class View:
    def handle(self, request: Request) -> Response:
        return Response(200, request.path)


class JsonView(View):
    def handle(self, request: Request) -> Response:
        return Response(200, json.dumps(request.json()))


V = TypeVar("V", bound=View)

ROUTES: Dict[str, Handler] = {}
VIEWS: List[Type[View]] = [View, JsonView]
_default: Optional[Response] = None


def route(path: str) -> Callable[[Handler], Handler]:
    def register(fn: Handler) -> Handler:
        ROUTES[path] = fn
        return fn
    return register


@route("/")
def index(request: Request) -> Response:
    return Response(200, "index")


def dispatch(request: Request, handler: Handler, fallback: Callable[[], Response]) -> Response:
    answer = handler(request)
    #? answer
    #? handler(request).text
    #? fallback()
    return answer if answer.ok() else fallback()


def install(middleware: Middleware, handler: Handler) -> Handler:
    wrapped = middleware.wrap(handler)
    #? middleware.name()
    #? wrapped(Request("/x"))
    return wrapped


def instantiate(kind: Type[V]) -> V:
    view = kind()
    #? view
    return view


def serve_with(view: V, request: Request) -> Response:
    #? view
    #? view.handle(request)
    return view.handle(request)


def default_response() -> Response:
    global _default
    if _default is None:
        _default = Response(404, "not found")
    #? _default
    return _default


async def later(make: Callable[[str], Awaitable[Response]]) -> None:
    return None


def main() -> None:
    request = Request("/", b'{"a": 1}')
    dispatch(request, index, default_response)
    install(Logging(), index)
    #? VIEWS[1]
    #? VIEWS[1]()
    for view_class in VIEWS:
        #? view_class
        print(view_class.__name__)
    #?~ instantiate(JsonView)
    instantiate(JsonView)
    default_response()
    serve_with(View(), request)
    #? ROUTES["/"](request)
    response = None
    if request.path == "/":
        response = ROUTES["/"](request)
    #? response
    last_seen = None
    for r in [Response(200, "a"), Response(500, "b")]:
        last_seen = r
    #? last_seen
    #? sys.__name__
    #? json.__name__
    #? index.__name__
    #? index.__module__
    #? Request.__doc__
    #? Request.__name__.lower()
    #? request.__class__.__name__
    #? type(request)
    print(response, last_seen)


if __name__ == "__main__":
    main()
