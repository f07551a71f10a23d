// BoundedText: whatever the text, the cuts stay within their bounds, never
// split a surrogate pair, and the HTML reader yields one short line.

#include "client/BoundedText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool splitsPair(const QString &text)
{
    // Looks only at the end, where a cut could leave a high surrogate without its partner.
    return !text.isEmpty() && text.back().isHighSurrogate();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the limit, 1 to 64, and the rest is the text.
    const int limit = 1 + data[0] % 64;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QString cut = BoundedText::cut(text, limit);
    // The extra unit is the ellipsis that marks a shortened text.
    check(cut.size() <= text.size() + 1);
    check(cut == text || cut.endsWith(QChar(0x2026)));
    // The ellipsis is taken off first, since it would hide a half pair before it.
    check(!splitsPair(cut.chopped(cut == text ? 0 : 1)));

    const QString line = BoundedText::line(text, limit);
    check(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
    // At the largest limit, 64, this allows 529 units.
    check(line.size() <= qsizetype(limit) * 8 + 17);

    const QString lines = BoundedText::lines(text, 1 + data[0] % 5, limit);
    check(lines.size() <= text.size() + 1);

    const QString first = BoundedText::htmlFirstLine(text);
    check(!first.contains(QLatin1Char('\n')));
    check(first.size() <= BoundedText::titleLimit * 8 + 17);
    // Called only to see that it survives the input; its answer is not checked.
    BoundedText::looksLikeHTML(text);
    return 0;
}
