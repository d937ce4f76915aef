/*
 * Turns untrusted byte ranges into an image or a list of selection ranges in one forward pass,
 * without copying the text first. Both parsers move a cursor, at, through a string_view and share
 * parseInt, which leaves the cursor on the first character it does not take. The image parser
 * collects the quoted strings, reads the header, builds a colour table, then looks up each pixel;
 * any failure yields a null image. The selection parser fills its output as it goes, so a false
 * result can leave it partly filled.
 */
#include "TextParsers.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <cstring>
#include <string_view>
#include <vector>

namespace zscintilla {
namespace {

constexpr int kMaxSide = 4096;
constexpr long long kMaxNumber = 1LL << 62;

// No sign or leading blank is accepted, and finding no digit gives false. Callers look at text[at]
// afterwards for a separator, so the cursor must stop right after the digits.
bool parseInt(std::string_view text, size_t &at, long long &out)
{
    size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        if (value > kMaxNumber)
            return false;
        ++at;
    }
    out = value;
    return at > start;
}

void skipBlanks(std::string_view text, size_t &at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
}

bool parseColour(std::string_view spec, QRgb &out)
{
    // XPM's name for transparency is handled here, giving alpha 0; other names and # forms go to
    // QColor.
    if (spec == "None" || spec == "none") {
        out = qRgba(0, 0, 0, 0);
        return true;
    }
    QColor colour = QColor::fromString(QString::fromLatin1(spec.data(), static_cast<qsizetype>(spec.size())));
    if (!colour.isValid())
        return false;
    out = colour.rgba();
    return true;
}

}  // namespace

QImage parseXpm(const char *data, size_t size)
{
    std::string_view text(data, size);
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    if (text.substr(at, 9) != "/* XPM */")
        return QImage();
    // The quoted strings, in order.
    std::vector<std::string_view> strings;
    // Only quoted strings matter; the C declaration, commas and braces between them are skipped.
    // Setting at to the closing quote lets the loop's ++at step past it.
    for (at += 9; at < text.size(); ++at) {
        if (text[at] == '\0')
            return QImage();
        if (text[at] != '"')
            continue;
        size_t end = text.find('"', at + 1);
        if (end == std::string_view::npos)
            return QImage();
        std::string_view s = text.substr(at + 1, end - at - 1);
        // Escapes are refused rather than decoded, so a string's length equals its character
        // count, which the row check relies on.
        if (s.find('\\') != std::string_view::npos || s.find('\0') != std::string_view::npos)
            return QImage();
        strings.push_back(s);
        at = end;
    }
    if (strings.empty())
        return QImage();
    std::string_view header = strings[0];
    long long values[4];
    size_t pos = 0;
    for (long long &value : values) {
        skipBlanks(header, pos);
        if (!parseInt(header, pos, value))
            return QImage();
    }
    long long width = values[0], height = values[1], colours = values[2], cpp = values[3];
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || colours < 1 || cpp < 1 || cpp > 4)
        return QImage();
    // Strings are the header, then colours, then rows: "2 1 2 1" needs 1 + 2 + 1 = 4, with the
    // pixel row at index 3. This check keeps the indexing below in range; surplus strings are
    // ignored.
    if (static_cast<long long>(strings.size()) < 1 + colours + height)
        return QImage();
    QHash<QByteArray, QRgb> table;
    for (long long i = 0; i < colours; ++i) {
        std::string_view line = strings[static_cast<size_t>(1 + i)];
        if (static_cast<long long>(line.size()) < cpp)
            return QImage();
        // The key is cut by length, not at a blank, because a space may itself be a key character.
        QByteArray key(line.data(), static_cast<qsizetype>(cpp));
        // Tokens after the key: pairs of a context letter and a colour; "c" is used.
        std::string_view rest = line.substr(static_cast<size_t>(cpp));
        std::vector<std::string_view> tokens;
        size_t p = 0;
        while (p < rest.size()) {
            while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t'))
                ++p;
            size_t start = p;
            while (p < rest.size() && rest[p] != ' ' && rest[p] != '\t')
                ++p;
            if (p > start)
                tokens.push_back(rest.substr(start, p - start));
        }
        QRgb rgb = 0;
        bool found = false;
        // Stepping by two keeps a colour value from being read as a context letter. If "c" occurs
        // twice, the later colour wins.
        for (size_t t = 0; t + 1 < tokens.size(); t += 2) {
            if (tokens[t] == "c") {
                if (!parseColour(tokens[t + 1], rgb))
                    return QImage();
                found = true;
            }
        }
        if (!found || table.contains(key))
            return QImage();
        table.insert(key, rgb);
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    if (image.isNull())
        return QImage();
    for (long long y = 0; y < height; ++y) {
        std::string_view row = strings[static_cast<size_t>(1 + colours + y)];
        // The exact length keeps every key read inside the row: width 16 with 2 characters per
        // pixel needs 32.
        if (static_cast<long long>(row.size()) != width * cpp)
            return QImage();
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(y)));
        for (long long x = 0; x < width; ++x) {
            QByteArray key(row.data() + x * cpp, static_cast<qsizetype>(cpp));
            auto it = table.constFind(key);
            if (it == table.constEnd())
                return QImage();
            pixels[x] = it.value();
        }
    }
    return image;
}

// Example: "R5v2-9,20#1" gives kind 'R', a range from 5 with space 2 to 9 with space 0, an empty
// range at 20, and main 1.
bool parseSelection(const char *data, size_t size, SelectionText &out)
{
    std::string_view text(data, size);
    size_t at = 0;
    out = SelectionText();
    if (at < text.size() && (text[at] == 'R' || text[at] == 'L' || text[at] == 'T'))
        out.kind = text[at++];
    auto position = [&](long long &pos, long long &space) {
        if (!parseInt(text, at, pos))
            return false;
        space = 0;
        if (at < text.size() && text[at] == 'v') {
            ++at;
            if (!parseInt(text, at, space))
                return false;
        }
        return true;
    };
    while (true) {
        SelectionRangeText range;
        if (!position(range.anchor, range.anchorSpace))
            return false;
        // Without a '-' part the caret stays equal to the anchor, virtual space included.
        range.caret = range.anchor;
        range.caretSpace = range.anchorSpace;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!position(range.caret, range.caretSpace))
                return false;
        }
        out.ranges.push_back(range);
        // Tested after the append, so 100000 ranges pass and one more fails.
        if (out.ranges.size() > 100000)
            return false;
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        break;
    }
    if (at < text.size() && text[at] == '#') {
        ++at;
        // main is a zero-based index, so it can be checked only once all ranges are read; without
        // '#' it stays 0, the first range.
        if (!parseInt(text, at, out.main) || out.main >= out.ranges.size())
            return false;
    }
    // Leftover characters make the whole text malformed.
    return at == text.size();
}

}  // namespace zscintilla
