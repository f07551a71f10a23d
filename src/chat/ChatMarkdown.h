#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QUrl>

// Message text as rich text: our own parser of the inline markdown syntax.
//
// Emphasis, strong text, inline code, strikethrough ("~~"), links, autolinks
// ("<https://…>", "<name@host>"), backslash escapes and character references
// become styled runs over the text; their markers are taken out. Everything
// else stays exactly as written: headings, lists, quotes and code fences are
// not interpreted, and every space and line break is kept. Markers that do
// not pair up stay as plain characters. The lines inside a code fence are
// shown as code, untouched by the inline syntax (the fence lines themselves
// stay visible).
//
// Any text is parsed in time linear in its length, without recursion: a
// message's text comes from the backend or a stored chat and may be built to
// hurt.
namespace ChatMarkdown {

// Links inside an image's description nest at most this deep; the brackets
// of a deeper one stay as text.
constexpr int maxNestingDepth = 32;

enum class Style : quint8 {
    Emphasis = 0x1,
    Strong = 0x2,
    Code = 0x4,
    Strikethrough = 0x8,
};
Q_DECLARE_FLAGS(Styles, Style)

// One styled run of the text: non-empty, never overlapping another.
struct Span
{
    qsizetype start = 0;
    qsizetype length = 0;
    Styles styles;
    QString link; // the destination as written; empty when the run is no link

    friend bool operator==(const Span &, const Span &) = default;
};

// The text with its markers taken out and its styled runs, in text order.
struct Rich
{
    QString text;
    QList<Span> spans;

    friend bool operator==(const Rich &, const Rich &) = default;
};

Rich parse(const QString &markdown);
// The text as it is, without any run.
Rich plain(const QString &text);

// Whether a link may be opened: only http, https and mailto targets are.
bool isOpenableLink(const QUrl &url);
// Opens an openable link with the desktop's handler; does nothing with any
// other (file:, javascript:, custom schemes). Returns whether it was handed on.
bool openLink(const QUrl &url);

} // namespace ChatMarkdown

Q_DECLARE_OPERATORS_FOR_FLAGS(ChatMarkdown::Styles)
