// Prints the field offsets the tracer computes for an interpreter version, so
// that tests can compare them with offsetof taken from that version's headers.
//   tracer_layout_dump MAJOR MINOR [posix|windows] [trace-refs]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xpy_layout.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MAJOR MINOR [posix|windows] [trace-refs]\n", argv[0]);
        return 2;
    }
    tracer::LayoutPlatform platform = tracer::kHostLayoutPlatform;
    bool trace_refs = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "windows") == 0) platform = tracer::LayoutPlatform::windows;
        else if (std::strcmp(argv[i], "posix") == 0) platform = tracer::LayoutPlatform::posix;
        else if (std::strcmp(argv[i], "trace-refs") == 0) trace_refs = true;
    }
    tracer::XpyOffsets offsets;
    tracer::compute_layout_offsets(std::atoi(argv[1]), std::atoi(argv[2]), trace_refs, platform, &offsets,
                                   [](const char* text) { std::fputs(text, stderr); });
    for (int i = 0; i < tracer::kOffsetNameCount; ++i) {
        std::printf("%s %lld\n", tracer::kOffsetNames[i].name,
                    static_cast<long long>(offsets.*(tracer::kOffsetNames[i].member)));
    }
    return 0;
}
