"""The stand-in debug server and a bdb-driven reference runner."""

import bdb
import os
import sys
import threading
import time

try:
    import builtins
except ImportError:  # Python 2
    import __builtin__ as builtins

COMMANDS = ("step_into", "step_over", "step_out", "continue", "stop", "step_over_line")

_HERE = os.path.dirname(os.path.abspath(__file__))


def _source_name(path):
    if path.endswith((".pyc", ".pyo")):
        return path[:-1]
    return path


def _internal_modules():
    """File names of the server's own modules: their frames are never stops."""
    names = {}
    for name in os.listdir(_HERE):
        if name.endswith(".py"):
            names[os.path.join(_HERE, name)] = 1
    for module in (threading, bdb):
        names[_source_name(os.path.abspath(module.__file__))] = 1
    return names


def _stop_text(frame, event, thread_label=None, extra=None):
    text = "%s:%d:%s" % (os.path.basename(frame.f_code.co_filename), frame.f_lineno, event)
    if extra:
        text += ":" + extra
    if thread_label:
        text = thread_label + " " + text
    return text


class DebugServer(object):
    """Records the program's stops and answers each with the next command."""

    def __init__(self, tracer, commands=(), exception_mode=2, idle_period=0.0, label_threads=False,
                 on_line=None):
        for command in commands:
            if command not in COMMANDS:
                raise ValueError("unknown command %r" % (command,))
        self.tracer = tracer
        self.commands = list(commands)
        self.exception_mode = exception_mode
        self.idle_period = idle_period
        self.label_threads = label_threads
        self.on_line = on_line
        self.stops = []
        self.quits = 0
        self.idle_calls = 0
        self.user_started = False
        self.internal = _internal_modules()

    # -- the callbacks handed to init ------------------------------------------
    def _install_thread_hooks(self, on):
        threading.settrace(self.tracer.bootstrap_new_thread if on else None)

    def _checksum(self, filename):
        return None

    def _idle(self):
        self.idle_calls += 1

    def _line(self, frame):
        if self._internal(frame):
            # Before the program's first line: keep stepping towards it; after
            # the program is done: let the server's own code run on.
            if self.user_started:
                self.tracer.continue_run()
            else:
                self.tracer.step_into()
            return
        self.user_started = True
        self._record(frame, "line")
        if self.on_line is not None:
            self.on_line(self, frame)
        self._next_command()

    def _return(self, frame, value):
        if self._internal(frame):
            self.tracer.continue_run()
            return
        self._record(frame, "return")
        self._next_command()

    def _exception(self, frame, exc_info):
        if self._internal(frame):
            self.tracer.continue_run()
            return
        self._record(frame, "exception", exc_info[0].__name__)
        self._next_command()

    def _quit(self):
        self.quits += 1

    # -- helpers -----------------------------------------------------------------
    def _internal(self, frame):
        return _source_name(os.path.abspath(frame.f_code.co_filename)) in self.internal

    def _record(self, frame, event, extra=None):
        label = threading.current_thread().name if self.label_threads else None
        self.stops.append(_stop_text(frame, event, label, extra))

    def _next_command(self):
        command = self.commands.pop(0) if self.commands else "continue"
        if command == "continue":
            self.tracer.continue_run()
        else:
            getattr(self.tracer, command)()

    # -- running a program -----------------------------------------------------
    def init(self):
        self.tracer.init(self.idle_period, self.exception_mode, self._install_thread_hooks, self._checksum,
                         self._idle, self._line, self._return, self._exception, self._quit, None,
                         builtins.__import__, self.internal)

    def run_file(self, path):
        path = os.path.abspath(path)
        with open(path) as f:
            source = f.read()
        code = compile(source, path, "exec")
        namespace = {"__name__": "__main__", "__file__": path}
        self.init()
        sys.path.insert(0, os.path.dirname(path))
        saved_argv = sys.argv[:]
        sys.argv[:] = [path]  # the program sees itself as the script it is
        self.tracer.start_trace()
        self.tracer.step_into()
        try:
            exec(code, namespace)
        except SystemExit:
            pass  # the program ended; its stops are what counts
        finally:
            self.tracer.stop_trace()
            threading.settrace(None)
            del sys.path[0]
            sys.argv[:] = saved_argv
        return self.stops


class BdbReference(bdb.Bdb):
    """The same commands through the standard library's debugger framework."""

    def __init__(self, commands=()):
        bdb.Bdb.__init__(self)
        self.commands = list(commands)
        self.stops = []
        self.target = None

    def _answer(self, frame):
        command = self.commands.pop(0) if self.commands else "continue"
        if command == "step_into" or command == "stop":
            self.set_step()
        elif command == "step_over":
            self.set_next(frame)
        elif command == "step_out":
            self.set_return(frame)
        else:
            self.set_continue()

    def _user_frame(self, frame):
        return os.path.abspath(frame.f_code.co_filename) != self.target and \
            _source_name(os.path.abspath(frame.f_code.co_filename)) not in _internal_modules() and \
            frame.f_code.co_filename != "<string>" and not frame.f_code.co_filename.startswith("<")

    def user_line(self, frame):
        if not self._user_frame(frame):
            self.set_step()
            return
        self.stops.append(_stop_text(frame, "line"))
        self._answer(frame)

    def user_return(self, frame, value):
        if not self._user_frame(frame):
            return
        self.stops.append(_stop_text(frame, "return"))
        self._answer(frame)

    def user_exception(self, frame, exc_info):
        if not self._user_frame(frame):
            return
        self.stops.append(_stop_text(frame, "exception", extra=exc_info[0].__name__))
        self._answer(frame)

    def run_file(self, path):
        path = os.path.abspath(path)
        with open(path) as f:
            code = compile(f.read(), path, "exec")
        sys.path.insert(0, os.path.dirname(path))
        saved_argv = sys.argv[:]
        sys.argv[:] = [path]
        try:
            self.run(code, {"__name__": "__main__", "__file__": path})
        except SystemExit:
            pass
        finally:
            del sys.path[0]
            sys.argv[:] = saved_argv
        return self.stops


def run_script(path, commands, exception_mode=2, label_threads=False, on_line=None):
    import framehook_x64
    server = DebugServer(framehook_x64, commands, exception_mode=exception_mode, label_threads=label_threads,
                         on_line=on_line)
    return server.run_file(path)
