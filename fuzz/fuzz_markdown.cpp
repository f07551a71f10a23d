// ChatMarkdown::parse and the markdown cache: any text parses (in time linear
// in its length, which the per-input time limit of scripts/fuzz holds it to)
// into runs that are non-empty, in order, apart and inside the text, and the
// cache gives back what a fresh parse gives. The input is UTF-8 text.

#include "chat/ChatMarkdown.h"
#include "chat/ChatMarkdownCache.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "markdown: %s\n", what);
        std::abort();
    }
}

void checkRuns(const ChatMarkdown::Rich &rich)
{
    qsizetype end = 0;
    for (const ChatMarkdown::Span &span : rich.spans) {
        check(span.length > 0, "an empty run");
        check(span.start >= end, "runs out of order or overlapping");
        check(span.start + span.length <= rich.text.size(), "a run past the text");
        check(span.styles || !span.link.isEmpty(), "a run with neither style nor link");
        end = span.start + span.length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ChatMarkdown::Rich rich = ChatMarkdown::parse(text);
    checkRuns(rich);
    // Markers are taken out and references written shorter: nothing is added.
    check(rich.text.size() <= text.size(), "the text grew");

    // The same text through the cache: parsed once, shared, and equal to a
    // fresh parse, streaming or finished.
    static ChatMarkdownCache cache(1 << 20, 1 << 18);
    const QUuid id = QUuid::createUuid();
    check(cache.value(text, id, true) == rich, "the streaming slot differs from a parse");
    check(cache.value(text, id, true) == rich, "the streaming slot changed");
    check(cache.value(text, id, false) == rich, "the finished cache differs from a parse");
    check(!cache.hasStreamingEntry(id), "the streaming slot outlived its message");
    // A text that grows while it streams, as a reply does.
    const QString longer = text + text.left(7);
    check(cache.value(longer, id, true) == ChatMarkdown::parse(longer), "a grown text is not parsed again");
    return 0;
}
