#pragma once

#include <QString>
#include <QStringView>

// Outside text (backend replies, files) cut to a bound before it reaches a
// label, so that a megabyte of text costs no more to lay out than a line.
// Each kind of place has its own bound, in user-perceived characters; a cut
// text ends in "…". The work done is bounded by the limit, not by the text.
// Where the whole text matters, the screen keeps it and shows it in a view
// made for large text; these are for labels, banners and rows.
namespace BoundedText {

// An error banner or alert: a few sentences.
constexpr int bannerLimit = 400;
// A title, a name, a pill: one line.
constexpr int titleLimit = 120;
// A description or preview in a row: a few lines.
constexpr int descriptionLimit = 600;
constexpr int descriptionLines = 6;

// Text longer than this (in code units) is shown in a view made for large
// text (one that lays out only what is on screen), never in a label.
constexpr int inlineLimit = 4000;

// The first `limit` user-perceived characters of `text`, with "…" appended
// when something was cut. Line breaks are kept.
QString cut(QStringView text, int limit);

// One line: runs of white space (line breaks included) become one space, the
// ends are trimmed, then the text is cut to `limit`.
QString line(QStringView text, int limit = titleLimit);

// At most `lines` lines and `limit` characters.
QString lines(QStringView text, int lines = descriptionLines, int limit = descriptionLimit);

inline QString banner(QStringView text) { return cut(text, bannerLimit); }
inline QString title(QStringView text) { return line(text, titleLimit); }
inline QString description(QStringView text) { return lines(text, descriptionLines, descriptionLimit); }

// The first line of readable text in an HTML page (tags, comments, scripts
// and styles left out, a few entities decoded), cut to one line; empty when
// there is none. Reads at most a fixed prefix of the page.
QString htmlFirstLine(QStringView html);
// Whether a reply body looks like an HTML page rather than plain text.
bool looksLikeHTML(QStringView body);

} // namespace BoundedText
