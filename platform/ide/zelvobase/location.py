"""Resource locations: a file or other resource named by its URL.

A location is equal to another of the same URL and hashes as its URL, once:
locations are dictionary keys all through the analysis."""

import os
import urllib.parse

from zelvobase._location import CLocationBase

__all__ = ["CResourceLocation", "CreateFromUrl", "GetLocalName"]


class CResourceLocation(CLocationBase):
    """A resource named by its URL (fUrl, read-only)."""

    # The URL, its hash, equality and text are the native base's (_fUrl, _fHash).
    __slots__ = ()

    def __setattr__(self, name, value):
        raise AttributeError("a location cannot change (%s)" % name)

    def __repr__(self):
        return "CResourceLocation(%r)" % self._fUrl

    def __reduce__(self):
        return CResourceLocation, (self._fUrl,)

    def GetLocalName(self):
        """The local file name of a file: URL, else None."""
        parts = urllib.parse.urlsplit(self._fUrl)
        if parts.scheme != "file" or parts.netloc not in ("", "localhost"):
            return None
        return _url2pathname(parts.path)


def _url2pathname(path):
    # (urllib.request's url2pathname, without importing urllib.request: it
    # imports http.client, email and ssl, a tenth of a second on a first
    # request; on POSIX it is unquote)
    global _url2pathname
    if os.name == "nt":
        from nturl2path import url2pathname as _url2pathname
    else:
        _url2pathname = urllib.parse.unquote
    return _url2pathname(path)


kMaxKeptLocations = 4096  # locations kept by their URL; the table is emptied when full
_gByUrl = {}


def CreateFromUrl(url):
    """The location of a URL (as pathlib.Path(p).as_uri() writes a file's).
    A location cannot change: the one made for a URL is kept and given
    again (info bytes name their entries' locations by URL, read often)."""
    if type(url) is not str:
        return CResourceLocation(url)
    loc = _gByUrl.get(url)
    if loc is None:
        loc = CResourceLocation(url)
        if len(_gByUrl) >= kMaxKeptLocations:
            _gByUrl.clear()
        _gByUrl[url] = loc
    return loc


def GetLocalName(loc):
    """The local file name of a location (None when it has none)."""
    return loc.GetLocalName()
