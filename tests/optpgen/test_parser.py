"""Parser, NodeConverter and ParseError from Python: trees, promotion,
contexts, refusals, re-entrancy, limits and collection."""
import gc
import pickle
import weakref

import pytest

from pysource import optpgen
from conftest import TOK, feed, words


class TextConverter(optpgen.NodeConverter):
    """Leaves as their text, symbols as (name@context children...)."""

    def __init__(self, grammar):
        self.names = grammar.number2symbol

    def convert(self, type, value, context, children):
        if children is None:
            return value
        return "(%s@%s %s)" % (self.names[type], context, " ".join(children))


@pytest.mark.parametrize("promote, text, tree", [
    (True, "x = 1 NL", "(file@0 (stmt@0 x = 1 \n) None)"),
    (False, "x = 1 NL", "(file@0 (stmt@0 x = (expr@2 (term@2 1)) \n) None)"),
    (True, "NL y = ( ( 3 ) ) NL", "(file@0 \n (stmt@1 y = (term@3 ( (term@4 ( 3 )) )) \n) None)"),
])
def test_trees_promotion_and_first_token_contexts(toy, promote, text, tree):
    class C(TextConverter):
        def convert(self, type, value, context, children):
            if children is None:
                return str(value)
            return super().convert(type, value, context, children)

    p = optpgen.CreateParser(toy, C(toy), promotesinglechild=promote)
    assert p.fPromoteSingleChild is promote
    assert p.fGrammar is toy and isinstance(p.fConverter, C)
    assert feed(p, text) == 1
    assert p.GetParseResult() == tree


def test_raw_tuples_without_converter_and_with_the_base_converter(toy):
    for conv in (None, optpgen.NodeConverter()):
        p = optpgen.CreateParser(toy, conv)
        assert p.GetParseResult() is None
        assert feed(p, "a = b NL") == 1
        assert p.GetParseResult() == (256, None, 0, [
            (257, None, 0, [(1, "a", 0, None), (22, "=", 1, None), (1, "b", 2, None), (4, "\n", 3, None)]),
            (0, None, 4, None)])
    assert optpgen.NodeConverter().convert(5, "v", 7, None) == (5, "v", 7, None)


def test_none_from_convert_is_kept_nowhere(toy):
    class DropLeaves(optpgen.NodeConverter):
        def convert(self, type, value, context, children):
            return None if children is None else (type, len(children))

    p = optpgen.CreateParser(toy, DropLeaves(), promotesinglechild=False)
    assert feed(p, "a = b NL") == 1
    assert p.GetParseResult() == (256, 1)  # file: its one stmt, which had no children left


def test_parse_error_carries_the_rejected_token(toy):
    p = optpgen.CreateParser(toy, None)
    p.StartParse()
    assert p.addtoken(TOK["NAME"], "x", "ctx0") == 0
    with pytest.raises(optpgen.ParseError) as e:
        p.addtoken(TOK["NUMBER"], "1", ("row", 3))
    err = e.value
    assert (err.msg, err.type, err.value, err.context) == ("bad input", TOK["NUMBER"], "1", ("row", 3))
    assert str(err) == "bad input: type=2, value='1', context=('row', 3)"
    again = pickle.loads(pickle.dumps(err))
    assert (again.msg, again.context) == ("bad input", ("row", 3))
    # A failed parse takes no more tokens until it is started again.
    with pytest.raises(RuntimeError, match="no parse in progress"):
        p.addtoken(TOK["NAME"], "y", 5)
    assert feed(p, "pass NL") == 1


@pytest.mark.parametrize("text, msg, context", [
    ("x = * NL", "bad token", 2),       # '*' has no label in this grammar
    ("x = NL", "bad input", 2),
    ("pass pass NL", "bad input", 1),
    ("x = 1", "bad input", 3),          # the end marker where NEWLINE must come
])
def test_refused_tokens(toy, text, msg, context):
    p = optpgen.CreateParser(toy, None)
    with pytest.raises(optpgen.ParseError) as e:
        feed(p, text)
    assert (e.value.msg, e.value.context) == (msg, context)


def test_too_much_input_and_start_symbols(toy):
    p = optpgen.CreateParser(toy, None)
    p.StartParse(toy.symbol2number["term"])
    assert p.addtoken(TOK["NAME"], "a", 0) == 1
    assert p.GetParseResult() == (1, "a", 0, None)
    with pytest.raises(optpgen.ParseError, match="too much input"):
        p.addtoken(TOK["NAME"], "b", 1)
    for bad in (255, 260, -1, 2 ** 40):
        with pytest.raises((ValueError, OverflowError)):
            p.StartParse(bad)
    with pytest.raises(TypeError):
        p.StartParse("expr")


def test_argument_checks(toy):
    p = optpgen.CreateParser(toy, None)
    p.StartParse()
    with pytest.raises(TypeError, match="token value must be str or None"):
        p.addtoken(TOK["NAME"], b"x", 0)
    with pytest.raises(OverflowError):
        p.addtoken(2 ** 40, "x", 0)
    with pytest.raises(optpgen.ParseError, match="bad token"):
        p.StartParse() or p.addtoken(-7, "x", 0)
    p.StartParse()
    assert p.addtoken(TOK["NAME"], None, 0) == 0  # a NAME without text is no keyword
    with pytest.raises(TypeError):
        optpgen.CreateParser("grammar", None)
    with pytest.raises(TypeError):
        optpgen.CreateParser(toy, object())
    with pytest.raises(TypeError, match="has no tables"):
        optpgen.CreateParser(optpgen.Grammar(), None)
    with pytest.raises(TypeError):
        optpgen.CreateParser(toy)


def test_convert_errors_end_the_parse(toy):
    class Failing(optpgen.NodeConverter):
        def convert(self, type, value, context, children):
            if value == "boom":
                raise KeyError("boom")
            return value

    p = optpgen.CreateParser(toy, Failing())
    with pytest.raises(KeyError):
        feed(p, "x = boom NL")
    with pytest.raises(RuntimeError, match="no parse in progress"):
        p.addtoken(TOK["NEWLINE"], "\n", 9)


def test_a_converter_may_not_restart_or_feed_its_own_parse(toy):
    calls = []

    class Reentrant(optpgen.NodeConverter):
        parser = None

        def convert(self, type, value, context, children):
            if value == "again":
                for attempt in (lambda: self.parser.addtoken(TOK["NAME"], "y", 99), lambda: self.parser.StartParse()):
                    try:
                        attempt()
                    except RuntimeError as e:
                        calls.append(str(e))
                # Reading the result is harmless.
                calls.append(self.parser.GetParseResult())
            return value

    conv = Reentrant()
    p = conv.parser = optpgen.CreateParser(toy, conv)
    assert feed(p, "x = again NL") == 1
    assert len(calls) == 3 and all("called while the parser runs a conversion" in c for c in calls[:2])
    assert calls[2] is None
    assert feed(p, "pass NL") == 1  # the parse went on unharmed


def test_deep_nesting_is_a_parse_error_not_a_crash(g38):
    p = optpgen.CreateParser(g38, None)
    p.StartParse(g38.symbol2number["file_input"])
    with pytest.raises(optpgen.ParseError) as e:
        for i in range(100000):
            p.addtoken(TOK["LPAR"], "(", i)
    assert e.value.msg == "too deeply nested" and e.value.context < 1000
    # Well inside the bound.
    assert feed(p, "( " * 40 + "x " + ") " * 40 + "NL", start=g38.symbol2number["file_input"]) == 1


def test_keywords_and_shared_operator_labels(g38, g27):
    fi38, fi27 = g38.symbol2number["file_input"], g27.symbol2number["file_input"]
    p = optpgen.CreateParser(g38, None)
    assert feed(p, "x @= y NL", fi38) == 1
    with pytest.raises(optpgen.ParseError):
        feed(p, "x -> y NL", fi38)  # "->" is RARROW, no augmented assignment
    with pytest.raises(optpgen.ParseError):
        feed(p, "print x NL", fi38)
    p = optpgen.CreateParser(g27, None)
    assert feed(p, "print x NL", fi27) == 1
    assert feed(p, "if a <> b : pass NL", fi27) == 1
    assert feed(p, "if a != b : pass NL", fi27) == 1
    with pytest.raises(optpgen.ParseError):
        feed(p, "x @= y NL", fi27)


def test_cycles_through_the_converter_are_collected(toy):
    class Holder(optpgen.NodeConverter):
        def convert(self, type, value, context, children):
            return [value, children, self]  # nodes that point back at the converter

    conv = Holder()
    conv.parser = optpgen.CreateParser(toy, conv)
    conv.parser.StartParse()
    conv.parser.addtoken(TOK["NAME"], "x", 0)  # a parse left in progress holds nodes
    ref = weakref.ref(conv)
    del conv
    gc.collect()
    assert ref() is None


def test_native_importer_binds_and_subclasses(toy):
    import optpgenconsumer as oc
    conv = oc.CCountingConverter()
    assert isinstance(conv, optpgen.NodeConverter)
    p = optpgen.CreateParser(toy, conv, promotesinglechild=False)
    tree = oc.native_parse(p, words("a = b NL"))
    # The end marker's value is None: kept nowhere.
    assert tree == (256, ((257, ("a", "=", (258, ((259, ("b",)),)), "\n")),))
    assert (conv.fLeaves, conv.fSymbols, conv.fLastContext) == (5, 4, 0)
    # A Python subclass of the native subclass is dispatched to.
    class Py(oc.CCountingConverter):
        def convert(self, type, value, context, children):
            return "leaf" if children is None else "sym"
    assert oc.native_parse(optpgen.CreateParser(toy, Py()), words("pass NL")) == "sym"
    with pytest.raises(optpgen.ParseError):
        oc.native_parse(p, words("pass pass NL"))
