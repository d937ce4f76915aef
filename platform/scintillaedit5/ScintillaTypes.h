// The integer types of the editor library's interface. Positions, handles and
// message parameters are 64-bit on both sides; the enumerations that signals
// carry are int-sized and reach Python as plain ints.
#pragma once

#include <cstdint>

// The library is built with hidden symbols; what the binding uses is exported.
#define SCINTILLAEDIT5_EXPORT __attribute__((visibility("default")))

typedef long long sptr_t;
typedef unsigned long long uptr_t;
typedef long long Sci_Position;

namespace Scintilla {
typedef long long sptr_t;
typedef unsigned long long uptr_t;
typedef long long Position;
enum class Message : int { Null = 0 };
enum class KeyMod : int { Norm = 0, Shift = 1, Ctrl = 2, Alt = 4, Super = 8, Meta = 16 };
enum class ModificationFlags : int { None = 0, InsertText = 0x1, DeleteText = 0x2 };
enum class Update : int { None = 0, Content = 0x1, Selection = 0x2, VScroll = 0x4, HScroll = 0x8 };
enum class FoldLevel : int { None = 0, Base = 0x400 };
}
