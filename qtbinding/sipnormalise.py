"""Brings the texts of sip-generated C++ to the binding's own forms, in place.

sip 6.7 writes two kinds of text that the Qt modules show differently:

- trace texts (``sipTrace``) carry the blanks of its type printer, as in
  "event( ::QEvent*)" and "const  ::QMetaMethod&"; ours are "event(::QEvent*)"
  and "const ::QMetaMethod&";
- signature texts (docstrings, also shown by argument-mismatch errors) write a
  pointer that may be None as a bare class name, or as "typing.Optional[...]"
  when it has a None default; ours write "Optional[...]" for every such
  argument (the ones parsed with "J8") and for every pointer result (the ones
  returned through ``sipConvertFromType``), which is what None-ness really
  follows; and a pair result as "tuple[...]", not typing's "Tuple[...]";
- signal texts write a QString argument as "str"; a signal may carry a null
  string, and ours write "Optional[str]".

It also mends one call: a Python constructor parses with no keyword-name list
and hands keywords back to sip, and sip 13.4's second parse pass then reads
names from that null list when a keyword stands where an optional argument is
missing (``ZGuiByTypeEventFilter(None, aliveObj=None)`` crashed). A list of
null names means the same to sip (no argument by keyword) and is never null.

Usage: sipnormalise.py FILE.cpp ...
Any signature this script cannot pair with its parse format stops the build:
a wrong text must never pass silently.
"""

import re
import sys

TRACE = re.compile(r'(sipTrace\(SIP_TRACE_\w+,\s*")((?:[^"\\]|\\.)*)(")')
DOCSTRING = re.compile(r'(PyDoc_STRVAR\((doc_\w+),\s*")((?:[^"\\]|\\.)*)("\))')
# A top-level function of the generated code: its header line, then a body
# whose braces at column 0 open and close it.
FUNCTION = re.compile(r'^([^\n]*\))\n\{\n(.*?)\n\}\n', re.M | re.S)
PARSE = re.compile(r'sipParse(?:Kwd)?Args\([^"]*"([^"]*)"')
NO_METHOD = re.compile(r'sipNo(?:Method|Function)\(sipParseErr,[^;]*?(doc_\w+)\)')
INIT_TYPE = re.compile(r'\binit_type_(\w+)\(')
NO_KEYWORD_LIST = re.compile(r'(sipParseKwdArgs\(sipParseErr, sipArgs, sipKwds, )SIP_NULLPTR(, sipUnused, "([^"]*)")')
API_INCLUDE = re.compile(r'^#include "sipAPI\w+\.h"\n', re.M)

# Argument codes of sip's parser that take two characters; every other code
# that may appear takes one. An unknown code stops the script.
TWO_CHAR_CODES = set('AaJPX')
ONE_CHAR_CODES = set('iulnobcwEehtmLMfdvzsSgyYkKqQGrRFHTNUW@>')


def normalise_trace(text):
    text = re.sub(r' {2,}', ' ', text)
    text = text.replace('( ', '(')
    return text.lstrip(' ')


def split_codes(fmt):
    codes, i = [], 0
    while i < len(fmt):
        c = fmt[i]
        if c == '|':
            i += 1
        elif c in TWO_CHAR_CODES:
            codes.append(fmt[i:i + 2])
            i += 2
        elif c in ONE_CHAR_CODES or c in 'BC':
            codes.append(c)
            i += 1
        else:
            raise ValueError('unknown argument code %r in format %r' % (c, fmt))
    return codes


def split_top_level(params):
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(params):
        if ch in '[(':
            depth += 1
        elif ch in '])':
            depth -= 1
        elif ch == ',' and depth == 0:
            parts.append(params[start:i].strip())
            start = i + 1
    if params.strip():
        parts.append(params[start:].strip())
    return parts


def optional(type_text):
    return type_text if type_text.startswith('Optional[') else 'Optional[%s]' % type_text


def normalise_signature(line, fmt, pointer_result):
    prefix = '\\1' if line.startswith('\\1') else ''
    body = line[len(prefix):]
    open_at = body.index('(')
    close_at = body.rindex(')')
    name, params, tail = body[:open_at], body[open_at + 1:close_at], body[close_at + 1:]
    args = split_top_level(params)
    codes = split_codes(fmt)
    if codes and codes[0] == 'B':
        if not args or args[0] != 'self':
            raise ValueError('format %r needs self in %r' % (fmt, line))
        codes, fixed = codes[1:], ['self']
        args = args[1:]
    else:
        fixed = []
        if codes and codes[0] == 'C':
            codes = codes[1:]
    if len(codes) != len(args):
        raise ValueError('format %r does not fit %r' % (fmt, line))
    for code, arg in zip(codes, args):
        if code == 'J8':
            arg_name, _, rest = arg.partition(': ')
            type_text, eq, default = rest.partition(' = ')
            arg = '%s: %s%s%s' % (arg_name, optional(type_text), eq, default)
        fixed.append(arg)
    if pointer_result and tail.startswith(' -> '):
        tail = ' -> ' + optional(tail[4:])
    # PyQt6's pair type hints the old typing spelling; ours is the built-in one.
    if tail.startswith(' -> Tuple['):
        tail = ' -> tuple[' + tail[len(' -> Tuple['):]
    return '%s%s(%s)%s' % (prefix, name, ', '.join(fixed), tail)


def overloads_by_doc(text):
    """doc variable -> list of (parse format, whether it returns a pointer)."""
    found = {}
    for head, body in FUNCTION.findall(text):
        init = INIT_TYPE.search(head)
        if init:
            doc = 'doc_' + init.group(1)
        else:
            m = NO_METHOD.search(body)
            if not m:
                continue
            doc = m.group(1)
        starts = [m.start() for m in PARSE.finditer(body)] + [len(body)]
        overloads = []
        for begin, end in zip(starts, starts[1:]):
            block = body[begin:end]
            fmt = PARSE.match(block).group(1)
            overloads.append((fmt, 'return sipConvertFromType(sipRes' in block))
        found[doc] = overloads
    return found


def mend_keyword_lists(text):
    sizes = [len(split_codes(m.group(3))) for m in NO_KEYWORD_LIST.finditer(text)]
    if not sizes:
        return text
    include = API_INCLUDE.search(text)
    if not include:
        raise ValueError('no sipAPI header include to put the keyword list after')
    text = NO_KEYWORD_LIST.sub(r'\1sipNoKeywordNames\2', text)
    names = '\n/* No argument of a Python constructor is taken by keyword. */\n' \
            'static const char *sipNoKeywordNames[%d] = {};\n' % max(max(sizes), 1)
    return text[:include.end()] + names + text[include.end():]


def normalise(text):
    text = mend_keyword_lists(text)
    text = TRACE.sub(lambda m: m.group(1) + normalise_trace(m.group(2)) + m.group(3), text)
    overloads = overloads_by_doc(text)

    def fix_doc(m):
        doc_text = m.group(3).replace('typing.Optional[', 'Optional[')
        lines = doc_text.split('\\n')
        known = overloads.get(m.group(2))
        if known is None:
            return m.group(1) + doc_text + m.group(4)
        if len(known) != len(lines):
            raise ValueError('%s: %d signatures for %d overloads' % (m.group(2), len(lines), len(known)))
        lines = [normalise_signature(line, fmt, ptr) for line, (fmt, ptr) in zip(lines, known)]
        return m.group(1) + '\\n'.join(lines) + m.group(4)

    return normalise_signals(DOCSTRING.sub(fix_doc, text))


SIGNAL_RECORD = re.compile(r'(\{"\w+\(([^"]*)\)", "\\1\w+\(self)((?:, [^"]*)?)(\)")')


def normalise_signals(text):
    """A QString argument of a signal may be a null string: "Optional[str]"."""
    def fix(m):
        natives = [t.strip() for t in m.group(2).split(',')] if m.group(2) else []
        args = m.group(3)[2:].split(', ') if m.group(3) else []
        if len(natives) != len(args):
            return m.group(0)
        out = []
        for native, arg in zip(natives, args):
            if native == 'QString' and arg.endswith(': str'):
                arg = arg[:-len('str')] + 'Optional[str]'
            out.append(arg)
        return m.group(1) + ''.join(', ' + a for a in out) + m.group(4)
    return SIGNAL_RECORD.sub(fix, text)


def main(paths):
    for path in paths:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        try:
            fixed = normalise(text)
        except ValueError as exc:
            sys.stderr.write('%s: %s\n' % (path, exc))
            return 1
        if fixed != text:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(fixed)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
