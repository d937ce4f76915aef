"""A scanned file (CFile): its scopes, as read at a modification time and
size, with what the next scan of its path goes on from; and the stat of a
text given in place of a file (_GivenStat)."""

__all__ = ["CFile"]


class CFile:
    """One scanned file: its scopes by name, as read at (mtime, size)."""

    __slots__ = ("path", "loc", "mtime", "size", "used", "scopes", "specialised", "lines", "failed_lines",
                 "partial", "warm", "resume", "checkpoints", "indices", "merged", "segments", "text", "cut", "cut_kept",
                 "line_scopes")

    def __init__(self, path, loc, st):
        self.path = path
        self.loc = loc
        self.mtime = st.st_mtime_ns
        self.size = st.st_size
        self.used = None      # the number of the generation it was last read in (reads.CGeneration)
        self.scopes = {}
        self.specialised = {}
        self.lines = 0
        self.failed_lines = 0
        self.partial = False  # the deadline stopped the scan: the scopes hold the lines read before it
        self.warm = None      # the engine's warm scopes when it was scanned (a partial scan is read again after)
        self.resume = None    # a partial scan's state where it stopped, for the next scan to go on from (_ScanText)
        self.checkpoints = ()  # copies of the scan's state at some lines of the top level (_ScanText)
        self.indices = ()     # the logical index of each line scanned, comments left out
        self.segments = None  # (the scan's line memos, {line: what the top-level statement there made}) (_ScanText)
        self.merged = None    # (the merged file's CFile, how, the scopes that merge, those merged so far)
        # What a place in the text is read from (an editor's text's scan, or one a place was asked of):
        self.text = None         # the text as the scan read it
        self.cut = None          # its logical lines, comments too (indices index them)
        self.cut_kept = None     # the textcut._CCut of a large text, whose rows its lines begin at (Row)
        self.line_scopes = None  # the scopes each line scanned leaves open (scan._CScan._ScopeChain's)


class _GivenStat:
    __slots__ = ("st_mtime_ns", "st_size")

    def __init__(self, mtime_ns, size):
        self.st_mtime_ns = mtime_ns
        self.st_size = size
