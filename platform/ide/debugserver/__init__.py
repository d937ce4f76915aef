"""A small stand-in for the IDE's debug server.

It drives the tracer module framehook_x64 through its Python API the way the
real server does -- init with callables, start_trace, step commands from inside
the stop callbacks, continue, stop -- and records every stop. A list of commands
stands in for the user: each stop of the program takes the next command, and
when the list runs out the program continues to its end.

Source compatible with Python 2.7 and 3.x.
"""

from debugserver.server import DebugServer, run_script, BdbReference  # noqa: F401
