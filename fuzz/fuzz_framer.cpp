// StreamLineFramer: the same lines and tail as a plain splitter, whatever the
// chunking. The first byte chooses the chunk sizes, the rest is the stream.

#include "client/StreamLineFramer.h"

#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Split
{
    QList<QByteArray> lines;
    QByteArray tail;
};

// Takes the whole stream at once, so no chunk boundary can affect it. CR and LF both end a line
// and empty lines are dropped: "a\r\n\nb" gives the single line "a" and the tail "b".
Split referenceSplit(QByteArrayView stream)
{
    Split split;
    QByteArray line;
    for (char c : stream) {
        if (c == '\n' || c == '\r') {
            if (!line.isEmpty())
                split.lines.append(line);
            line.clear();
        } else {
            line.append(c);
        }
    }
    // What follows the last line end, empty when the stream closes with one.
    split.tail = line;
    return split;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned seed = data[0];
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    StreamLineFramer framer;
    Split framed;
    qsizetype at = 0;
    unsigned step = seed;
    while (at < stream.size()) {
        // Unsigned arithmetic wraps, so a given input repeats the same chunk sizes on every run.
        step = step * 1103515245u + 12345u;
        // A chunk is at least 1 byte, so the loop advances, and at most seed % 64 + 1, cut to what
        // remains. Seed 2 gives chunks of 1 to 3 bytes.
        const qsizetype chunk = std::min<qsizetype>(1 + (step >> 16) % (seed % 64 + 1), stream.size() - at);
        framer.feed(stream.sliced(at, chunk), [&](QByteArrayView line) { framed.lines.append(line.toByteArray()); });
        at += chunk;
    }
    framed.tail = framer.takeTail();

    const Split expected = referenceSplit(stream);
    if (framed.lines != expected.lines || framed.tail != expected.tail) {
        std::fprintf(stderr, "framing differs from the plain splitter (%zu lines against %zu)\n",
                     size_t(framed.lines.size()), size_t(expected.lines.size()));
        std::abort();
    }
    return 0;
}
