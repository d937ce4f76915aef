"""Small Python helpers of the IDE's base package. The analysis imports the
module; this build needs none of its helpers."""

__all__ = []
