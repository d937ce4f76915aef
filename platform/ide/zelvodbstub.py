"""Stand-in for the IDE's debug stub, which a debugged program imports to
reach the debugger. The installer's post-install step records the
installation directory in the line below.
"""

ZELVOHOME = None
