"""A special form whose reduction holds the form itself beside other singles,
or two forms that reduce to each other, are reduced once each: met again
inside its own reduction, a form stands for itself."""

import pytest

from pysource import canonicalize as cz, inferenceengine as ie, infertyping as it, symbolinfo as si


class Forms(it.CTypingGenericSupport):
    """A typing support whose special forms and their reductions a test names."""

    def __init__(self, engine):
        self.forms = {}  # the form's class name -> what _ResolveGetItemForSpecialForm gives

    def IsSpecialForm(self, form):
        return isinstance(form, si.CSingleResolvedInfo) and form.IsClass() and form.GetDefinedScopeName() in self.forms

    def _ResolveGetItemForSpecialForm(self, name, subscripts, parent_scope, ctx):
        return set(self.forms[name + subscripts])


@pytest.fixture
def setup(world):
    base, loc = world
    support = Forms(base)

    class Engine(ie.CInferenceEngine):
        @property
        def _fTypingSupportImpl(self):
            return support

    engine = Engine(base.fSearchPath)
    return engine, support, loc


def cls(loc, name):
    return si.CreateSingleResolvedForClass(loc, name)


def test_a_form_whose_reduction_holds_itself(setup):
    engine, support, loc = setup
    a, x = cls(loc, "M|0|.A|0|[int]"), cls(loc, "C|0|")
    support.forms["M|0|.A|0|[int]"] = [a, x]
    assert cz.ResolvedReducer(engine, 0, 0).ReduceResolved({a}) == {a, x}


def test_two_forms_that_reduce_to_each_other(setup):
    engine, support, loc = setup
    a, b = cls(loc, "M|0|.A|0|[int]"), cls(loc, "M|0|.B|0|[int]")
    support.forms.update({"M|0|.A|0|[int]": [b], "M|0|.B|0|[int]": [a]})
    r = cz.ResolvedReducer(engine, 0, 0)
    assert r.ReduceResolved({a}) == {a}
    r.Clear()
    assert r.ReduceResolved({a, b}) == {a, b}  # each one met again inside the other's reduction


def test_the_guard_is_per_reduction(setup):
    # A form reduced once is reduced afresh by the next reduction, not taken
    # as under reduction still.
    engine, support, loc = setup
    a, x = cls(loc, "M|0|.A|0|[int]"), cls(loc, "C|0|")
    support.forms["M|0|.A|0|[int]"] = [x]
    r = cz.ResolvedReducer(engine, 0, 0)
    assert r.ReduceResolved({a}) == {x}
    r.Clear()
    assert r.ReduceResolved({a}) == {x}
