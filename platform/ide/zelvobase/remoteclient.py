"""Access to resources on other hosts. This build reaches none: only file
locations on this machine are analysed, so there is nothing here beyond the
module the analysis imports."""

__all__ = []
