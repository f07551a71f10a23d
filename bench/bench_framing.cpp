// Stream framing: 10 MB of newline-delimited chat events fed in 4 KB chunks
// through StreamLineFramer, against memchr finding the line feeds of the same bytes.

#include "client/StreamLineFramer.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>

namespace {

// The fixed seed makes the same stream on every run. Of the eight equally likely draws, one gives
// a tool call, one a tool result of 200 to 1,999 filler bytes, and six give short tokens.
QByteArray events()
{
    QRandomGenerator random(3);
    QByteArray stream;
    // The loop stops only after passing 10,000,000 bytes, so the last event may overshoot by about
    // 2 KB; the reserve covers that without a reallocation.
    stream.reserve(10'500'000);
    while (stream.size() < 10'000'000) {
        switch (random.bounded(8)) {
        case 0:
            stream += R"({"type":"tool_call","name":"search_memories","arguments":{"query":"what did we decide","limit":10}})";
            break;
        case 1:
            stream += R"({"type":"tool_result","name":"search_memories","result":")" + QByteArray(random.bounded(200, 2000), 'r')
                      + "\"}";
            break;
        default:
            stream += R"({"type":"token","content":")" + QByteArray(random.bounded(1, 12), 'w') + " \"}";
        }
        // About one line in twenty ends in CR LF. Either ending holds exactly one line feed, so
        // the memchr count stays valid.
        stream += random.bounded(20) == 0 ? "\r\n" : "\n";
    }
    return stream;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray stream = events();
    constexpr qsizetype chunk = 4096;

    qsizetype lines = 0;
    qsizetype bytes = 0;
    // Run many times, so it starts with a new framer and zeroed counters; the counts checked below
    // are those of the last run.
    const auto framed = [&] {
        StreamLineFramer framer;
        lines = 0;
        bytes = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            framer.feed(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)),
                        [&](QByteArrayView line) {
                            ++lines;
                            bytes += line.size();
                        });
        }
        bytes += framer.takeTail().size();
    };
    qsizetype lineFeeds = 0;
    const auto reference = [&] {
        lineFeeds = 0;
        const char *p = stream.constData();
        const char *const end = p + stream.size();
        while (const void *found = std::memchr(p, '\n', end - p)) {
            ++lineFeeds;
            // Continues just past the line feed found; at the end of the stream the length is zero
            // and memchr returns null.
            p = static_cast<const char *>(found) + 1;
        }
    };
    const auto [ours, theirs] = Bench::fastestSideBySide(25, framed, reference);
    // Speed is reported only if both sides found the same number of lines.
    if (lines != lineFeeds) {
        std::fprintf(stderr, "framing found %lld lines, memchr %lld line feeds\n", (long long)lines,
                     (long long)lineFeeds);
        return 1;
    }
    Bench::row(QStringLiteral("Stream framing"), QStringLiteral("10 MB of events in 4 KB chunks"),
               Bench::megabytesPerSecond(stream.size(), ours),
               Bench::megabytesPerSecond(stream.size(), theirs) + QStringLiteral(" (memchr)"), ours / theirs, 3.0);
    return 0;
}
