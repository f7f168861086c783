// Names of files, objects and records compared ignoring letter case: ASCII
// letters only (bytes of 128 and above compare as they are), at most a given
// number of characters, stopping at the first NUL.
#pragma once

#include <cstddef>

inline int FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// <0, 0 or >0 as strncasecmp, over at most max characters; a null name sorts first.
inline int NameCompare(const char* a, const char* b, size_t max = static_cast<size_t>(-1)) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    for (size_t i = 0; i < max; ++i) {
        int ca = FoldAscii(static_cast<unsigned char>(a[i]));
        int cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

inline bool NameEquals(const char* a, const char* b, size_t max = static_cast<size_t>(-1)) {
    return NameCompare(a, b, max) == 0;
}
