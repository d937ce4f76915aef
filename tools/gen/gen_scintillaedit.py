"""Writes the editor widget's generated sources from scintillaedit/members.def.

    gen_scintillaedit.py MEMBERS.def LIBRARY_DIR SIP_TEMPLATE OUT_DIR

LIBRARY_DIR holds the library's hand-written header frames (ScintillaEdit.h.in,
ScintillaEditBase.h.in, ScintillaDocument.h.in) and SIP_TEMPLATE is the frame of
the binding (scintillaedit.sip.in); their @...@ markers are filled from the
table. OUT_DIR receives:

  ScintillaEdit.h, ScintillaEditBase.h, ScintillaDocument.h   the library's headers
  ScintillaEditMembers.cpp     bodies of the members that go to a core message
  scintillaedit.sip            the binding's declarations
  scintillaedit_cases.py       the tests' case table

A file is rewritten only when its text changes, so that an edit of the table
rebuilds only what it touches. Any line the script cannot read stops it.
"""

import os
import re
import sys

from genfiles import write_if_changed

TOPICS = ['autoc', 'search', 'selection', 'folding', 'margin', 'annotation', 'command', 'view',
          'text', 'styling']
HOWS = {'call', 'l', 'text', 'text0', 'custom', 'own'}

# Parameter kinds: native C++ type, sip declaration type, Python type text, test value kind.
PARAM = {
    'int': ('sptr_t', 'sptr_t', 'int'),
    'bool': ('bool', 'bool', 'bool'),
    'str': ('const char *', 'const ZText &', 'Optional[str]'),
    'paint': ('QPaintDevice *', 'QPaintDevice *', 'Optional[QPaintDevice]'),
    'rect': ('const QRect &', 'const QRect &', 'QRect'),
    'doc': ('ScintillaDocument *', 'ScintillaDocument *', 'Optional[ScintillaDocument]'),
    'int/int': ('int', 'int', 'int'),
    'int/long': ('long', 'long', 'int'),
    'bool/sptr': ('sptr_t', 'bool', 'bool'),
}
# Results: native type, sip declaration type, Python type text (None: no result).
RESULT = {
    '-': ('void', 'void', None),
    'int': ('sptr_t', 'sptr_t', 'int'),
    'bool': ('bool', 'bool', 'bool'),
    'bytes': ('QByteArray', 'QByteArray', 'QByteArray'),
    'pair': ('std::pair<int, int>', 'std::pair<int, int>', 'tuple[int, int]'),
    'doc': ('ScintillaDocument *', 'ScintillaDocument *', 'Optional[ScintillaDocument]'),
    'int/bool': ('bool', 'sptr_t', 'int'),
    '-/bool': ('bool', 'void', None),
    'int/long': ('long', 'long', 'int'),
}
# The document's members: 32-bit ints, the editor's kinds otherwise.
DOC_PARAM = {
    'int': ('int', 'int', 'int'),
    'bool': PARAM['bool'],
    'qba': ('const QByteArray &', 'const QByteArray &', 'Union[QByteArray, bytes, bytearray, memoryview]'),
}
DOC_RESULT = {
    '-': RESULT['-'],
    'int': ('int', 'int', 'int'),
    'bool': RESULT['bool'],
    'bytes': RESULT['bytes'],
    'char': ('char', 'SIP_PYOBJECT', 'str'),
    'voidptr': ('void *', 'void *', 'Optional[PyQt6.sip.voidptr]'),
}
CHECK = re.compile(r'^(len|styles|xpm|rgba|doc0|doc|held|null|text|deep)\(([^)]*)\)$')
# Preconditions of the core (it aborts the process on a failed assertion): the
# library refuses the call and the wrapper raises ValueError.
GUARD = re.compile(r'^(pos|insert|undo|line|lineend|style|range|positive|nonneg|target|styling|autoc|selection|marker|indic|'
                   r'margin|charindex|regex)'
                   r'\(([^)]*)\)$')


class TableError(Exception):
    pass


class Member:
    def __init__(self, topic, name, result, how, params, checks):
        self.topic, self.name, self.result, self.how = topic, name, result, how
        self.params, self.checks = params, checks

    def message(self):
        return 'SCI_' + self.name.replace('_', '').upper()


def parse_params(text, kinds, where):
    if text == '-':
        return []
    params = []
    for item in text.split():
        name, _, kind = item.partition(':')
        default = None
        if '=' in kind:
            kind, _, default = kind.partition('=')
        if kind not in kinds or not name.isidentifier():
            raise TableError('%s: bad parameter %r' % (where, item))
        params.append((name, kind, default))
    return params


def read_table(path):
    edit, document, signals = [], [], {}
    section = None
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            where = '%s:%d' % (path, number)
            if not line:
                continue
            m = re.fullmatch(r'\[(.+)\]', line)
            if m:
                section = m.group(1)
                if section.startswith('signals '):
                    signals[section[8:]] = []
                elif section not in TOPICS and section != 'document':
                    raise TableError('%s: unknown section %r' % (where, section))
                continue
            if section is None:
                raise TableError('%s: line before any section' % where)
            if section.startswith('signals '):
                m = re.fullmatch(r'(\w+)\((.*)\)', line)
                if not m:
                    raise TableError('%s: bad signal %r' % (where, line))
                args = []
                for arg in filter(None, (a.strip() for a in m.group(2).split(','))):
                    type_, _, name = arg.rpartition(' ')
                    if not type_ or not name.isidentifier():
                        raise TableError('%s: bad signal argument %r' % (where, arg))
                    args.append((type_.strip(), name))
                signals[section[8:]].append((m.group(1), args))
                continue
            cols = line.split()
            if section == 'document':
                if len(cols) < 3:
                    raise TableError('%s: short document line' % where)
                name, result, params = cols[0], cols[1], ' '.join(c for c in cols[2:] if '(' not in c)
                checks = [c for c in cols[2:] if '(' in c]
                if result not in DOC_RESULT:
                    raise TableError('%s: bad result %r' % (where, result))
                document.append(Member('document', name, result, 'own', parse_params(params, DOC_PARAM, where),
                                       parse_checks(checks, where)))
                continue
            if len(cols) < 4:
                raise TableError('%s: short line' % where)
            name, result, how = cols[:3]
            params = ' '.join(c for c in cols[3:] if '(' not in c)
            checks = [c for c in cols[3:] if '(' in c]
            if result not in RESULT or how not in HOWS:
                raise TableError('%s: bad result or how in %r' % (where, line))
            member = Member(section, name, result, how, parse_params(params, PARAM, where),
                            parse_checks(checks, where))
            if how in ('text', 'text0') and (result != 'bytes' or len(member.params) > 1):
                raise TableError('%s: a text member returns bytes and has at most one parameter' % where)
            if how == 'l' and len(member.params) != 1:
                raise TableError('%s: an lParam member has one parameter' % where)
            edit.append(member)
    names = [m.name for m in edit]
    if len(set(names)) != len(names):
        raise TableError('a name appears twice')
    return edit, document, signals


def parse_checks(items, where):
    checks = []
    for item in items:
        m = CHECK.match(item) or GUARD.match(item)
        if not m:
            raise TableError('%s: bad check %r' % (where, item))
        checks.append((m.group(1), [a.strip() for a in m.group(2).split(',')]))
    return checks


def native_signature(member, params_table, result_table):
    args = ', '.join('%s%s%s' % (params_table[k][0], '' if params_table[k][0].endswith(('*', '&')) else ' ', n)
                     for n, k, _ in member.params)
    return result_table[member.result][0], args


def topic_heads(edit):
    """Each member with the comment line that opens its topic (None inside a topic)."""
    topic = None
    for m in edit:
        yield ('    // %s' % m.topic if m.topic != topic else None), m
        topic = m.topic


def header_members(edit):
    lines = []
    for head, m in topic_heads(edit):
        lines += [head] if head else []
        result, args = native_signature(m, PARAM, RESULT)
        lines.append('    %s %s(%s);' % (result, m.name, args))
    return '\n'.join(lines)


def doc_header_members(document):
    lines = []
    for m in document:
        result, args = native_signature(m, DOC_PARAM, DOC_RESULT)
        if m.params and m.params[-1][2] is not None:
            args = args + ' = ' + m.params[-1][2].lower()
        lines.append('    %s %s(%s);' % (result, m.name, args))
    return '\n'.join(lines)


def arg_expr(name, kind):
    if kind == 'str':
        return 'reinterpret_cast<sptr_t>(%s)' % name
    if kind in ('bool',):
        return '%s ? 1 : 0' % name
    return 'static_cast<sptr_t>(%s)' % name


def bodies(edit):
    out = []
    for m in edit:
        if m.how in ('custom', 'own'):
            continue
        result, args = native_signature(m, PARAM, RESULT)
        head = '%s ScintillaEdit::%s(%s)' % (result, m.name, args)
        msg = 'QsciScintillaBase::' + m.message()
        exprs = [arg_expr(n, k) for n, k, _ in m.params]
        if m.how in ('text', 'text0'):
            w = exprs[0] if exprs else '0'
            body = 'return textResult(%s, %s, %s);' % (msg, w, 'true' if m.how == 'text0' else 'false')
        else:
            if m.how == 'l':
                w, l = '0', exprs[0]
            else:
                w = exprs[0] if len(exprs) > 0 else '0'
                l = exprs[1] if len(exprs) > 1 else '0'
            call = 'core(%s, %s, %s)' % (msg, w, l)
            if result == 'void':
                body = '%s;' % call
            elif result == 'bool':
                body = 'return %s != 0;' % call
            else:
                body = 'return %s;' % call
        guards = guard_code(m, result)
        out.append('%s\n{\n%s    %s\n}\n' % (head, guards, body))
    return '\n'.join(out)


def guards_of(m):
    return [(k, a) for k, a in m.checks if GUARD.match('%s(%s)' % (k, ','.join(a)))]


def guard_code(m, result):
    lines = []
    fail = {'void': 'return', 'bool': 'return false', 'QByteArray': 'return QByteArray()'}.get(result, 'return 0')
    for kind, args in guards_of(m):
        args = [a for a in args if a]
        cond = 'guard%s(%s)' % (kind.capitalize(), ', '.join(args))
        lines.append('    if (!%s) {\n        reject("%s(): %s");\n        %s;\n    }\n' % (
            cond, m.name, GUARD_TEXT[kind].format(*args), fail))
    return ''.join(lines)


GUARD_TEXT = {
    'pos': '{0} is not a position of the document',
    'insert': '{0} is not a position of the document (nor -1 for the caret)',
    'undo': 'no undo action is open',
    'line': '{0} is not a line of the document',
    'lineend': '{0} is not a line of the document nor the line count',
    'style': '{0} is not a style (0 to 255)',
    'range': '{0} is outside {1} to {2}',
    'positive': '{0} must be greater than 0',
    'nonneg': '{0} must not be negative',
    'target': 'the target is not a range of the document',
    'styling': '{0} bytes of styling run past the end of the document',
    'autoc': 'no autocompletion list is shown',
    'selection': '{0} is not a selection',
    'marker': '{0} is not a marker number (0 to 31)',
    'indic': '{0} is not an indicator (0 to 35)',
    'margin': '{0} is not a margin',
    'charindex': '{0} is not a line character index the document keeps (1 UTF-32, 2 UTF-16, once allocated)',
    'regex': '{0} has more than 9 groups, the most a regular-expression search keeps',
}


def python_signature(m, params_table, result_table, with_defaults=False):
    parts = ['self']
    for n, k, d in m.params:
        text = '%s: %s' % (n, params_table[k][2])
        if d is not None:
            text += ' = ' + d
        parts.append(text)
    res = result_table[m.result][2]
    return '%s(%s)%s' % (m.name, ', '.join(parts), ' -> ' + res if res else '')


def check_code(m, call):
    """The %MethodCode of a member with checks: every check, then the call,
    then the library's refusal of what its core would not survive."""
    index = {n: ('*a%d' if k == 'str' else 'a%d') % i for i, (n, k, _) in enumerate(m.params)}
    tests = []
    for kind, args in m.checks:
        if GUARD.match('%s(%s)' % (kind, ','.join(args))):
            continue
        a = [index.get(x, x) for x in args]
        if kind == 'len':
            tests.append('zCheckLength("%s", %s, %s, %s, "%s", "%s")' % (m.name, a[0], a[1], args[2], args[0], args[1]))
        elif kind == 'styles':
            tests.append('zCheckStyles("%s", sipCpp, ScintillaEdit::%sStyled, %s, %s)' % (
                m.name, args[2].capitalize(), a[0], a[1]))
        elif kind == 'xpm':
            tests.append('zCheckXpm("%s", %s)' % (m.name, a[0]))
        elif kind == 'rgba':
            tests.append('zCheckRgba("%s", sipCpp, %s)' % (m.name, a[0]))
        elif kind in ('doc', 'doc0', 'held'):
            tests.append('zCheckDocument("%s", %s, ScintillaEdit::%s)' % (
                m.name, a[0], {'doc': 'LiveHandle', 'doc0': 'LiveHandleOrNull', 'held': 'HeldHandle'}[kind]))
        elif kind == 'null':
            tests.append('zCheckNull("%s", %s, "%s")' % (m.name, a[0], args[0]))
        elif kind == 'text':
            tests.append('zCheckText("%s", %s, "%s")' % (m.name, a[0], args[0]))
    refused = 'sipIsErr = 1;'
    if call.startswith('sipRes = new '):
        refused = '{\n            delete sipRes;  // not handed to Python\n            sipIsErr = 1;\n        }'
    if any(kind == 'deep' for kind, _ in m.checks):
        call = 'zOnLargeStack([&] { %s; })' % call
    guarded = ('\n        if (!sipIsErr && zRefused(sipCpp))%s' % (
        ' ' + refused if refused.startswith('{') else '\n            ' + refused)) if guards_of(m) else ''
    if not tests:
        return '%%MethodCode\n        %s;%s\n%%End' % (call, guarded)
    cond = ' &&\n            '.join(tests)
    return '%%MethodCode\n        if (%s)\n            %s;\n        else\n            sipIsErr = 1;%s\n%%End' % (
        cond, call, guarded)


def sip_arg(n, k, table):
    sip_type = table[k][1]
    sep = '' if sip_type.endswith(('*', '&')) else ' '
    return '%s%s%s' % (sip_type, sep, n)


def sip_edit_members(edit):
    lines = []
    for head, m in topic_heads(edit):
        lines += [head] if head else []
        args = ', '.join(sip_arg(n, k, PARAM) for n, k, _ in m.params)
        res = RESULT[m.result][1]
        annot = ' /TypeHint="tuple[int, int]"/' if m.result == 'pair' else ''
        lines.append('    %s %s(%s)%s;' % (res, m.name, args, annot))
        if m.result == 'doc':
            lines.append('%%MethodCode\n        sipRes = sipCpp->%s();\n        zInvalidateOnDestroy(sipRes);\n%%End'
                         % m.name)
        if m.checks:
            call_args = ', '.join(('*a%d' if k == 'str' else 'a%d') % i for i, (_, k, _) in enumerate(m.params))
            call = 'sipCpp->%s(%s)' % (m.name, call_args)
            if res in ('QByteArray', 'std::pair<int, int>'):
                call = 'sipRes = new %s(%s)' % (res, call)
            elif res != 'void':
                call = 'sipRes = ' + call
            lines.append(check_code(m, call))
    return '\n'.join(lines)


def sip_document_members(document):
    lines = []
    for m in document:
        args = []
        for n, k, d in m.params:
            text = sip_arg(n, k, DOC_PARAM)
            if k == 'qba':
                text += ' /TypeHint="%s"/' % DOC_PARAM[k][2]
            if d is not None:
                text += ' = ' + d.lower()
            args.append(text)
        res = DOC_RESULT[m.result][1]
        annot = ''
        if m.result == 'char':
            annot = ' /TypeHint="str"/'
        elif m.result == 'voidptr':
            annot = ' /TypeHint="Optional[PyQt6.sip.voidptr]"/'
        lines.append('    %s %s(%s)%s;' % (res, m.name, ', '.join(args), annot))
        if m.result == 'char':
            lines.append('%%MethodCode\n        // Style bytes run to 255: one character each, as Latin-1.\n'
                         '        char style = sipCpp->%s(a0);\n'
                         '        sipRes = PyUnicode_DecodeLatin1(&style, 1, SIP_NULLPTR);\n%%End' % m.name)
        elif m.checks:
            call = 'sipRes = sipCpp->%s(%s)' % (m.name, ', '.join(('*a%d' if k == 'qba' else 'a%d') % i
                                                                  for i, (_, k, _) in enumerate(m.params)))
            lines.append('%%MethodCode\n        if (zCheckLengthBytes("%s", a0, *a1))\n            %s;\n'
                         '        else\n            sipIsErr = 1;\n%%End' % (m.name, call))
    return '\n'.join(lines)


def signal_decl(t):
    """The C++ (and sip) declaration of a signal argument of type t, up to its name."""
    if t in ('QByteArray', 'QString'):
        return 'const %s &' % t
    return t if t.endswith('*') else t + ' '


def signal_hint(t):
    """The Python type text of a signal argument of type t."""
    if t == 'QByteArray':
        return DOC_PARAM['qba'][2]
    if t == 'QString':
        return 'Optional[str]'
    if t.endswith('*'):
        return 'Optional[%s]' % t[:-1]
    return 'bool' if t == 'bool' else 'int'


def sip_signals(signals):
    lines = []
    for name, args in signals:
        parts = []
        for t, n in args:
            part = signal_decl(t) + n
            if t in ('QByteArray', 'QString') or t.endswith('*'):
                part += ' /TypeHint="%s"/' % signal_hint(t)
            parts.append(part)
        lines.append('    void %s(%s);' % (name, ', '.join(parts)))
    return '\n'.join(lines)


def cpp_signals(signals):
    return '\n'.join('    void %s(%s);' % (name, ', '.join(signal_decl(t) + n for t, n in args))
                     for name, args in signals)


def signal_texts(signals):
    out = []
    for name, args in signals:
        native = '%s(%s)' % (name, ','.join(t for t, _ in args))
        py = ', '.join(['self'] + ['%s: %s' % (n, signal_hint(t)) for t, n in args])
        out.append((name, native, '%s(%s)' % (name, py)))
    return out


def cases(edit, document, signals):
    rows = []
    for m in edit:
        rows.append((m.topic, m.name, m.how, tuple(PARAM[k][2] for _, k, _ in m.params),
                     RESULT[m.result][2], python_signature(m, PARAM, RESULT),
                     tuple((c, tuple(a)) for c, a in m.checks)))
    docs = [(m.name, tuple(DOC_PARAM[k][2] for _, k, _ in m.params), DOC_RESULT[m.result][2],
             python_signature(m, DOC_PARAM, DOC_RESULT)) for m in document]
    text = ['"""Generated from scintillaedit/members.def by tools/gen/gen_scintillaedit.py: do not edit."""', '',
            '# (topic, name, how, Python parameter types, Python result type or None, signature text, checks)',
            'EDIT = [']
    text += ['    %r,' % (r,) for r in rows]
    text += [']', '', '# (name, Python parameter types, result type or None, signature text)', 'DOCUMENT = [']
    text += ['    %r,' % (r,) for r in docs]
    text += [']', '', '# class -> [(Python name, native signature, Python signature text)]', 'SIGNALS = {']
    for cls, sigs in signals.items():
        text.append('    %r: [' % cls)
        text += ['        %r,' % (s,) for s in signal_texts(sigs)]
        text.append('    ],')
    text += ['}', '']
    return '\n'.join(text)


def fill(template_path, values):
    with open(template_path, encoding='utf-8') as f:
        text = f.read()
    for key, value in values.items():
        marker = '@%s@' % key
        if marker not in text:
            raise TableError('%s has no %s' % (template_path, marker))
        text = text.replace(marker, value)
    left = re.search(r'@[A-Z_]+@', text)
    if left:
        raise TableError('%s: unfilled %s' % (template_path, left.group(0)))
    return text


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    table, templates, sip_template, out = argv[1:]
    try:
        edit, document, signals = read_table(table)
        os.makedirs(out, exist_ok=True)
        banner = '// Generated from scintillaedit/members.def by tools/gen/gen_scintillaedit.py: do not edit.\n'
        files = {
            'ScintillaEdit.h': banner + fill(os.path.join(templates, 'ScintillaEdit.h.in'),
                                             {'MEMBERS': header_members(edit)}),
            'ScintillaEditBase.h': banner + fill(os.path.join(templates, 'ScintillaEditBase.h.in'),
                                                 {'SIGNALS': cpp_signals(signals['ScintillaEditBase'])}),
            'ScintillaDocument.h': banner + fill(os.path.join(templates, 'ScintillaDocument.h.in'),
                                                 {'MEMBERS': doc_header_members(document),
                                                  'SIGNALS': cpp_signals(signals['ScintillaDocument'])}),
            'ScintillaEditMembers.cpp': banner + '#include "ScintillaEdit.h"\n\n' + bodies(edit),
            'scintillaedit.sip': banner + fill(sip_template, {
                'EDIT_MEMBERS': sip_edit_members(edit),
                'DOCUMENT_MEMBERS': sip_document_members(document),
                'BASE_SIGNALS': sip_signals(signals['ScintillaEditBase']),
                'DOCUMENT_SIGNALS': sip_signals(signals['ScintillaDocument'])}),
            'scintillaedit_cases.py': cases(edit, document, signals),
        }
    except (TableError, KeyError) as exc:
        sys.stderr.write('gen_scintillaedit: %s\n' % exc)
        return 1
    for name, text in files.items():
        write_if_changed(os.path.join(out, name), text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
