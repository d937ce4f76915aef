"""A module one directory down, so that sub/../ names resolve."""
