"""The class generator (tools/gen/gen_classes.py runs it): the reader of the
declaration language, the model it makes, and emit/, one emitter per
generated file."""
