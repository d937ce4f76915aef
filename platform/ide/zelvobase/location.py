"""Resource locations: a file or other resource named by its URL.

A location is equal to another of the same URL and hashes as its URL, once:
locations are dictionary keys all through the analysis."""

import urllib.parse

__all__ = ["CResourceLocation", "CreateFromUrl", "GetLocalName"]


class CResourceLocation:
    """A resource named by its URL (fUrl, read-only)."""

    __slots__ = ("_fUrl", "_fHash")

    def __init__(self, url):
        if not isinstance(url, str):
            raise TypeError("a location's URL must be str, not %s" % type(url).__name__)
        object.__setattr__(self, "_fUrl", url)
        object.__setattr__(self, "_fHash", hash(url))

    @property
    def fUrl(self):
        return self._fUrl

    def __setattr__(self, name, value):
        raise AttributeError("a location cannot change (%s)" % name)

    def __hash__(self):
        return self._fHash

    def __eq__(self, other):
        if not isinstance(other, CResourceLocation):
            return NotImplemented
        return self._fHash == other._fHash and self._fUrl == other._fUrl

    def __ne__(self, other):
        eq = self.__eq__(other)
        return eq if eq is NotImplemented else not eq

    def __repr__(self):
        return "CResourceLocation(%r)" % self._fUrl

    def __str__(self):
        return self._fUrl

    def __reduce__(self):
        return CResourceLocation, (self._fUrl,)

    def GetLocalName(self):
        """The local file name of a file: URL, else None."""
        parts = urllib.parse.urlsplit(self._fUrl)
        if parts.scheme != "file" or parts.netloc not in ("", "localhost"):
            return None
        return _url2pathname(parts.path)


def _url2pathname(path):
    # urllib.request (http.client, email, ssl...) is imported on the first
    # file name asked for, not with the analysis package
    global _url2pathname
    from urllib.request import url2pathname as _url2pathname
    return _url2pathname(path)


def CreateFromUrl(url):
    """The location of a URL (as pathlib.Path(p).as_uri() writes a file's)."""
    return CResourceLocation(url)


def GetLocalName(loc):
    """The local file name of a location (None when it has none)."""
    return loc.GetLocalName()
