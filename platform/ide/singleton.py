"""The process's singletons. The analysis reaches the analysis manager
through GetSingletons().fAnalysisMgr: its primary scan name and the
analyzer of stub lines."""

__all__ = ["GetSingletons", "CAnalysisMgr", "CSingletons"]

kPrimaryScanName = "primary"


class CAnalysisMgr:
    """The analysis manager: fPrimaryScanName names the scan whose results
    are the primary ones; fPyiLogicalAnalyzer is a logical-line analyzer of
    the running version, made on first use."""

    def __init__(self):
        self.fPrimaryScanName = kPrimaryScanName
        self._fPyiLogicalAnalyzer = None

    @property
    def fPyiLogicalAnalyzer(self):
        if self._fPyiLogicalAnalyzer is None:
            import sys
            from pysource import nodelore
            self._fPyiLogicalAnalyzer = nodelore.CPGenAnalyzerImpl(tuple(sys.version_info[:3]))
        return self._fPyiLogicalAnalyzer


class CSingletons:
    def __init__(self):
        self.fAnalysisMgr = CAnalysisMgr()


_gSingletons = None


def GetSingletons():
    """The one singletons object of the process."""
    global _gSingletons
    if _gSingletons is None:
        _gSingletons = CSingletons()
    return _gSingletons
