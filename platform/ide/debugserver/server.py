"""The stand-in debug server and a bdb-driven reference runner."""

import atexit
import bdb
import hashlib
import os
import sys
import threading

try:
    import builtins
except ImportError:  # Python 2
    import __builtin__ as builtins

COMMANDS = ("step_into", "step_over", "step_out", "continue", "stop", "step_over_line")
# Actions a run can take at a stop: on breakpoints of a FILE:LINE.
ACTIONS = ("break", "tbreak", "clear", "enable", "disable")
SERVER_THREAD_PREFIX = "debugserver-"

_get_ident = getattr(threading, "get_ident", None) or threading._get_ident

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


def _stop_text(frame, event, thread_label=None, extra=None, function=False):
    text = "%s:%d:%s" % (os.path.basename(frame.f_code.co_filename), frame.f_lineno,
                         frame.f_code.co_name if function and event == "line" else event)
    if extra:
        text += ":" + extra
    if thread_label:
        text = thread_label + " " + text
    return text


class Breakpoint(object):
    """A breakpoint as the user sets it: FILE:LINE[:COND], with its flags."""

    def __init__(self, filename, line, cond=None, temporary=False, ignore=0, enabled=True):
        self.filename = filename
        self.line = int(line)
        self.cond = cond
        self.temporary = temporary
        self.ignore = ignore
        self.enabled = enabled

    @classmethod
    def parse(cls, spec, temporary=False):
        parts = spec.split(":", 2)
        if len(parts) < 2:
            raise ValueError("a breakpoint is FILE:LINE[:COND], not %r" % (spec,))
        return cls(parts[0], parts[1], parts[2] if len(parts) > 2 else None, temporary)


def parse_action(spec):
    """N:ACTION:FILE:LINE[:COND] -- at the N-th stop (from 0) take ACTION."""
    index, action, rest = spec.split(":", 2)
    if action not in ACTIONS:
        raise ValueError("unknown action %r" % (action,))
    return int(index), action, Breakpoint.parse(rest, temporary=action == "tbreak")


class CatchInfo(object):
    """Which function catches and prints exceptions: CO_NAME:MOD_NAME:CLASS:PRINTS:PARENT."""

    def __init__(self, spec):
        self.co_name, self.mod_name, self.containing_class, prints, parent = spec.split(":")
        self.prints = prints == "1"
        self.parent = parent == "1"


def md5_checksum(filename):
    try:
        with open(filename, "rb") as f:
            return hashlib.md5(f.read()).hexdigest()
    except (IOError, OSError):
        return None


class DebugServer(object):
    """Records the program's stops and answers each with the next command."""

    def __init__(self, tracer, commands=(), exception_mode=2, idle_period=0.0, label_threads=False,
                 on_line=None, breaks=(), actions=(), ignored_exceptions=(), always=(), never=(),
                 function=False, checksums=True, catch_info=(), hook=None):
        for command in commands:
            if command not in COMMANDS:
                raise ValueError("unknown command %r" % (command,))
        self.tracer = tracer
        self.commands = list(commands)
        self.exception_mode = exception_mode
        self.idle_period = idle_period
        self.label_threads = label_threads
        self.on_line = on_line
        self.breaks = list(breaks)
        self.actions = list(actions)
        self.ignored_exceptions = list(ignored_exceptions)
        self.always = tuple(always)
        self.never = tuple(never)
        self.function = function
        self.checksums = checksums
        self.catch_info = list(catch_info)
        self.hook_module = hook
        self.hook = None
        self.stops = []
        self.quits = 0
        self.idle_calls = 0
        self.checksum_calls = 0
        self.deleted_ids = []
        self.changed = []
        self.user_started = False
        self.internal = _internal_modules()
        self._saved_bootstrap = None

    # -- the callbacks handed to init ------------------------------------------
    def _install_thread_hooks(self, on):
        threading.settrace(self.tracer.bootstrap_new_thread if on else None)

    def _checksum(self, filename):
        self.checksum_calls += 1
        return md5_checksum(filename)

    def _idle(self):
        self.idle_calls += 1

    def _debug_thread(self, tstate_id):
        # The server's own threads would block on the mutex of a stopped
        # thread. A thread threading does not know (yet, or any more) is the
        # program's: looking it up must not make threading invent one.
        current = threading._active.get(_get_ident())
        return 0 if current is not None and current.name.startswith(SERVER_THREAD_PREFIX) else 1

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

    # -- breakpoints -------------------------------------------------------------
    def set_break(self, bp):
        self.tracer.set_break(bp.filename, "", bp.line, 1 if bp.enabled else 0, 1 if bp.temporary else 0,
                              bp.cond, bp.ignore)

    def apply(self, action, bp):
        if action in ("break", "tbreak"):
            self.set_break(bp)
        elif action == "clear":
            self.tracer.clear_breaks(bp.filename, bp.line)
        else:
            self.tracer.enable_breaks(bp.filename, bp.line, 1 if action == "enable" else 0)

    def counts(self, filename):
        """(line, hits, ignore count) of each breakpoint of the file."""
        return sorted((line, hits, ignore) for line, _, _, _, _, ignore, hits in self.tracer.get_file_breaks(filename))

    # -- helpers -----------------------------------------------------------------
    def _internal(self, frame):
        return _source_name(os.path.abspath(frame.f_code.co_filename)) in self.internal

    def _record(self, frame, event, extra=None):
        deleted, changed = self.tracer.get_changed_bps_lists()
        self.deleted_ids.extend(deleted)
        self.changed.extend(changed)
        index = len(self.stops)
        label = threading.current_thread().name if self.label_threads else None
        self.stops.append(_stop_text(frame, event, label, extra, self.function))
        for at, action, bp in self.actions:
            if at == index:
                self.apply(action, bp)

    def _next_command(self):
        command = self.commands.pop(0) if self.commands else "continue"
        if command == "continue":
            self.tracer.continue_run()
        else:
            getattr(self.tracer, command)()

    def _wrap_thread_end(self):
        """Each thread tells the tracer when it ends."""
        name = "_bootstrap_inner" if hasattr(threading.Thread, "_bootstrap_inner") else "_Thread__bootstrap_inner"
        original = getattr(threading.Thread, name)
        tracer = self.tracer

        def bootstrap_inner(thread):
            try:
                original(thread)
            finally:
                tracer.thread_exiting()
        setattr(threading.Thread, name, bootstrap_inner)
        self._saved_bootstrap = (name, original)

    def _unwrap_thread_end(self):
        if self._saved_bootstrap:
            setattr(threading.Thread, self._saved_bootstrap[0], self._saved_bootstrap[1])
            self._saved_bootstrap = None

    # -- running a program -----------------------------------------------------
    def init(self):
        self.tracer.init(self.idle_period, self.exception_mode, self._install_thread_hooks, self._checksum,
                         self._idle, self._line, self._return, self._exception, self._quit, None,
                         builtins.__import__, self.internal)
        self.tracer.set_debug_thread_cb(self._debug_thread)
        self.tracer.enable_checksums(1 if self.checksums else 0)
        if self.always:
            self.tracer.set_always_stop_excepts(self.always)
        if self.never:
            self.tracer.set_never_stop_excepts(self.never)
        if self.catch_info:
            self.tracer.set_exc_catch_info_list(self.catch_info)
        for filename, line in self.ignored_exceptions:
            self.tracer.ignore_exception_loc(filename, line, 1)
        for bp in self.breaks:
            self.set_break(bp)
        atexit.register(self.tracer.atexit_func)

    def run_file(self, path):
        path = os.path.abspath(path)
        with open(path) as f:
            source = f.read()
        code = compile(source, path, "exec")
        namespace = {"__name__": "__main__", "__file__": path}
        self.init()
        sys.path.insert(0, os.path.dirname(path))
        if self.hook_module:
            self.hook = __import__(self.hook_module).make_hook()
            self.tracer.register_sub_language_hook(self.hook)
        saved_argv = sys.argv[:]
        sys.argv[:] = [path]  # the program sees itself as the script it is
        self._wrap_thread_end()
        self.tracer.start_trace()
        self.tracer.step_into()
        try:
            exec(code, namespace)
        except SystemExit:
            pass  # the program ended; its stops are what counts
        except Exception:
            self.stops.append("uncaught:" + sys.exc_info()[0].__name__)
        finally:
            self.tracer.stop_trace()
            threading.settrace(None)
            self._unwrap_thread_end()
            del sys.path[0]
            sys.argv[:] = saved_argv
        deleted, changed = self.tracer.get_changed_bps_lists()
        self.deleted_ids.extend(deleted)
        self.changed.extend(changed)
        return self.stops


class BdbReference(bdb.Bdb):
    """The same commands and breakpoints through the standard library's debugger framework."""

    def __init__(self, commands=(), breaks=(), actions=(), function=False, on_line=None):
        bdb.Bdb.__init__(self)
        self.commands = list(commands)
        self.initial_breaks = list(breaks)
        self.actions = list(actions)
        self.function = function
        self.on_line = on_line
        self.stops = []
        self.target = None
        self.deleted = []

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

    def _record(self, frame, event, extra=None):
        index = len(self.stops)
        self.stops.append(_stop_text(frame, event, extra=extra, function=self.function))
        for at, action, bp in self.actions:
            if at == index:
                self.apply(action, bp)

    # -- breakpoints -------------------------------------------------------------
    def set_bp(self, bp):
        error = self.set_break(bp.filename, bp.line, bp.temporary, bp.cond)
        if error:
            raise ValueError(error)
        made = self.get_breaks(self.canonic(bp.filename), bp.line)[-1]
        made.ignore = bp.ignore
        if not bp.enabled:
            made.disable()

    def apply(self, action, bp):
        if action in ("break", "tbreak"):
            self.set_bp(bp)
        elif action == "clear":
            self.clear_break(self.canonic(bp.filename), bp.line)
        else:
            for made in self.get_breaks(self.canonic(bp.filename), bp.line):
                if action == "enable":
                    made.enable()
                else:
                    made.disable()

    def do_clear(self, arg):
        self.deleted.append(int(arg))
        self.clear_bpbynumber(arg)

    def counts(self, filename):
        name = self.canonic(filename)
        return sorted((b.line, b.hits, b.ignore) for b in bdb.Breakpoint.bpbynumber if b and b.file == name)

    # -- the hooks -----------------------------------------------------------------
    def user_line(self, frame):
        if not self._user_frame(frame):
            self.set_step()
            return
        self._record(frame, "line")
        if self.on_line is not None:
            self.on_line(self, frame)
        self._answer(frame)

    def user_return(self, frame, value):
        if not self._user_frame(frame):
            return
        self._record(frame, "return")
        self._answer(frame)

    def user_exception(self, frame, exc_info):
        if not self._user_frame(frame):
            return
        self._record(frame, "exception", extra=exc_info[0].__name__)
        self._answer(frame)

    def run_file(self, path):
        path = os.path.abspath(path)
        with open(path) as f:
            code = compile(f.read(), path, "exec")
        sys.path.insert(0, os.path.dirname(path))
        saved_argv = sys.argv[:]
        sys.argv[:] = [path]
        for bp in self.initial_breaks:
            self.set_bp(bp)
        try:
            self.run(code, {"__name__": "__main__", "__file__": path})
        except SystemExit:
            pass
        finally:
            del sys.path[0]
            sys.argv[:] = saved_argv
        return self.stops


def run_script(path, commands, exception_mode=2, label_threads=False, on_line=None, **options):
    import framehook_x64
    server = DebugServer(framehook_x64, commands, exception_mode=exception_mode, label_threads=label_threads,
                         on_line=on_line, **options)
    return server.run_file(path)
