#include "client/StreamLineFramer.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QByteArray StreamLineFramer::takeTail()
{
    QByteArray tail = std::move(m_pending);
    m_pending = QByteArray();
    return tail;
}

// Sixteen bytes at a time where the processor allows: framing must keep up
// with the fastest producer, and most of the stream is the inside of lines.
const char *StreamLineFramer::findLineEnd(const char *begin, const char *end)
{
    const char *p = begin;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        if (*p == '\n' || *p == '\r')
            return p;
    }
    return end;
}
