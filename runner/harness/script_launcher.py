# Runs a teacher's script (a setup script, a checker script) as
# `python3 <file>` would, started as `python3 -c <this> <file>`, and at the
# script's own end reports to the engine on descriptor 3 how it ended and how
# large its standard output and standard error were at that moment: helpers
# the script leaves may write to the same files after it, and a host of the
# engine may take its exit status.
#
# The report is one line, "<exit code> <stdout size> <stderr size>\n", a size
# being "-" when that stream is no longer the regular file the script started
# with. It is written by an atexit function registered before the script runs,
# so after the script's own atexit functions and its non-daemon threads, and
# by os._exit, which skips atexit. A script killed by a signal writes none.


def _qv_launch():
    import atexit
    import os
    import stat
    import sys

    import _frozen_importlib_external

    channel = 3
    own_pid = os.getpid()
    # The frames of this launcher, left out of the script's tracebacks.
    launcher_codes = (sys._getframe(1).f_code, sys._getframe().f_code)
    # Exec'd helpers never hold the channel; forked ones do, and never report.
    try:
        os.set_inheritable(channel, False)
    except OSError:
        pass

    def identity(fd):
        try:
            status = os.fstat(fd)
        except OSError:
            return None
        return (status.st_dev, status.st_ino) if stat.S_ISREG(status.st_mode) else None

    started_as = (identity(1), identity(2))
    reported = False

    def size_text(fd, start):
        try:
            status = os.fstat(fd)
        except OSError:
            return "-"
        if start is None or (status.st_dev, status.st_ino) != start:
            return "-"
        return str(status.st_size)

    def report(code):
        nonlocal reported
        if reported or os.getpid() != own_pid:
            return
        reported = True
        line = "%d %s %s\n" % (code & 0xFF, size_text(1, started_as[0]), size_text(2, started_as[1]))
        try:
            os.write(channel, line.encode())
        except OSError:
            pass

    # How the script ended, as the interpreter turns it into an exit status.
    ending = 0

    def at_exit():
        code = ending
        # As the interpreter flushes them at its end: a failure there exits 120.
        for stream in (sys.stdout, sys.stderr):
            if stream is not None and not getattr(stream, "closed", False):
                try:
                    stream.flush()
                except Exception:
                    code = 120
        for stream in (sys.__stdout__, sys.__stderr__):
            try:
                stream.flush()
            except Exception:
                pass
        report(code)

    real_exit = os._exit

    def _exit(status):
        # Python's buffers are not flushed here, as os._exit flushes none.
        if isinstance(status, int) and -(1 << 31) <= status < (1 << 31):
            report(status)
        real_exit(status)

    def exit_status_of(stop):
        code = stop.code
        if code is None:
            return 0
        if isinstance(code, int):
            return code & 0xFF if -(1 << 63) <= code < (1 << 63) else 0xFF
        return 1  # printed, then exit status 1

    def excepthook(kind, value, traceback):
        while traceback is not None and any(traceback.tb_frame.f_code is own for own in launcher_codes):
            traceback = traceback.tb_next
        if isinstance(value, BaseException):
            value.__traceback__ = traceback
        sys.__excepthook__(kind, value, traceback)

    # The script's own module: the namespace of __main__, as Python fills it
    # for a script, without a name of this launcher.
    namespace = sys.modules["__main__"].__dict__
    del namespace["_qv_launch"]
    path = sys.argv[1]
    sys.argv = sys.argv[1:]
    absolute = path
    if sys.version_info >= (3, 9) and not os.path.isabs(path):
        absolute = os.path.join(os.getcwd(), path)
    namespace["__file__"] = absolute
    namespace["__cached__"] = None
    namespace["__loader__"] = _frozen_importlib_external.SourceFileLoader("__main__", absolute)
    if not getattr(sys.flags, "safe_path", False):
        sys.path[0] = os.path.dirname(os.path.realpath(path))

    atexit.register(at_exit)
    os._exit = _exit
    sys.excepthook = excepthook
    try:
        try:
            with open(path, "rb") as file:
                source = file.read()
        except OSError as error:
            program = getattr(sys, "orig_argv", ["python3"])[0]
            sys.stderr.write("%s: can't open file %r: [Errno %d] %s\n"
                             % (program, absolute, error.errno, error.strerror))
            raise SystemExit(2) from None
        code = compile(source, absolute, "exec", dont_inherit=True)
        del source
        exec(code, namespace)
    except SystemExit as stop:
        ending = exit_status_of(stop)
        raise
    except KeyboardInterrupt:
        ending = 130  # the interpreter ends itself by SIGINT
        raise
    except BaseException:
        ending = 1
        raise


_qv_launch()
