"""The emitters: one module per generated file (common holds what they share)."""
