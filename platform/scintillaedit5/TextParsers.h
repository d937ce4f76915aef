// Parsers of the text callers hand the editor library: XPM image text and
// serialized selections. Both take a byte range (no terminator needed), check
// every count against the text itself and refuse anything else.
#pragma once

#include "ScintillaTypes.h"

#include <QImage>
#include <QVector>

#include <cstddef>

namespace zscintilla {

// An image from XPM text ("/* XPM */" followed by the C strings of the image);
// a null image when the text is not well-formed XPM.
SCINTILLAEDIT5_EXPORT QImage parseXpm(const char *data, size_t size);

struct SelectionRangeText {
    long long anchor = 0, anchorSpace = 0, caret = 0, caretSpace = 0;
};

struct SelectionText {
    char kind = 0;  // 0 stream, 'R' rectangle, 'L' lines, 'T' thin
    QVector<SelectionRangeText> ranges;
    long long main = 0;
};

// "[R|L|T]anchor[vN][-caret[vN]](,range)*[#main]"; false when malformed.
SCINTILLAEDIT5_EXPORT bool parseSelection(const char *data, size_t size, SelectionText &out);

}  // namespace zscintilla
