// libFuzzer target for the editor library's parsers of caller text: XPM
// image text and serialized selections. The first byte picks the parser.
#include "TextParsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *text = reinterpret_cast<const char *>(data + 1);
    if (data[0] & 1) {
        QImage image = zscintilla::parseXpm(text, size - 1);
        if (!image.isNull() && (image.width() < 1 || image.height() < 1))
            __builtin_trap();
    } else {
        zscintilla::SelectionText selection;
        if (zscintilla::parseSelection(text, size - 1, selection) &&
            (selection.ranges.isEmpty() || selection.main >= selection.ranges.size()))
            __builtin_trap();
    }
    return 0;
}
