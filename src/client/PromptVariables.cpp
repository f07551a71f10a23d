/*
 * Converts between a text of name=value lines and a map of variables, and applies the settings
 * model's edits to that text. Reading splits the text into lines, trims them and keeps those with
 * a valid name; writing sorts the names and joins the pairs again. The model's methods hold no map
 * of their own: each edit parses the whole text, changes one entry and writes everything back.
 * Comment lines and lines that parse() skips therefore do not survive an edit.
 */
#include "client/PromptVariables.h"

#include "client/AppSettings.h"


#include <algorithm>

using namespace Qt::StringLiterals;

namespace PromptVariables {

const QStringList &reservedNames()
{
    // Built once on first use, so the returned reference stays valid. The lookup in isValidName()
    // is case-sensitive: "group" is refused, "Group" is not.
    static const QStringList names = {
        u"datetime"_s,        u"group"_s,                u"contextremain"_s,
        u"max_tool_rounds"_s, u"max_tool_calls"_s,       u"tool_calls_used"_s,
        u"tool_calls_remaining"_s, u"tool_rounds_used"_s, u"tool_rounds_remaining"_s,
    };
    return names;
}

namespace {
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Unicode scalars of `text`; a lone surrogate stands for its own unit value
// (category Surrogate, so never part of a valid name).
QList<uint> codePoints(const QString &text)
{
    QList<uint> out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            out.append(c.unicode());
        }
    }
    return out;
}
} // namespace

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isLineBreak(text.at(i)))
            continue;
        // Equal positions mean two breaks in a row or one at the start, hence an empty line to
        // drop. A line of spaces is kept here and skipped by parse() after trimming.
        if (i > start)
            lines.append(text.mid(start, i - start));
        if (text.at(i) == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString withoutLineBreaks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isLineBreak(c))
            out.append(c);
    }
    return out;
}

// Judges the trimmed form, so a caller must also store the trimmed name, as parse() and
// setSystemPromptVariable() do. A space inside the name fails.
bool isValidName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || reservedNames().contains(trimmed))
        return false;
    // Goes by whole code points, since a letter beyond U+FFFF would otherwise be seen as two
    // surrogates and refused.
    for (const uint c : codePoints(trimmed)) {
        if (c == u'_' || c == u'-')
            continue;
        switch (QChar::category(char32_t(c))) {
        case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier: case QChar::Letter_Other:
        case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit: case QChar::Number_Letter: case QChar::Number_Other:
            continue;
        default:
            return false;
        }
    }
    return true;
}

QMap<QString, QString> parse(const QString &text)
{
    QMap<QString, QString> variables;
    for (const QString &rawLine : splitLines(text)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Only the first "=" separates, so "url=a=b" gives the value "a=b", and "x=" gives an
        // empty value. A line starting with "=" has an empty name and is dropped below.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        // For a repeated name the last line wins.
        if (isValidName(name))
            variables.insert(name, line.mid(eq + 1).trimmed());
    }
    return variables;
}

// The orders differ above U+FFFF: U+10000 starts with the unit D800 and would sort before U+FF21
// by unit, but comes after it here.
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> ca = codePoints(a);
    const QList<uint> cb = codePoints(b);
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

QString canonicalText(const QMap<QString, QString> &variables)
{
    QStringList names = variables.keys();
    // The map's keys come in UTF-16 order, so they need sorting again.
    std::sort(names.begin(), names.end(), codePointLess);
    QStringList lines;
    lines.reserve(names.size());
    for (const QString &name : names)
        lines.append(name + u'=' + variables.value(name));
    return lines.join(u'\n');
}

} // namespace PromptVariables

// ---- The settings model's variables ----

QMap<QString, QString> AppSettings::parsedSystemPromptVariables() const
{
    return PromptVariables::parse(systemPromptVariables());
}

// Names and values must be free of line breaks, because a break would end the line when the text
// is next parsed.
void AppSettings::saveSystemPromptVariables(const QMap<QString, QString> &variables)
{
    setSystemPromptVariables(PromptVariables::canonicalText(variables));
}

void AppSettings::setSystemPromptVariable(const QString &name, const QString &value)
{
    const QString trimmed = name.trimmed();
    if (!PromptVariables::isValidName(trimmed))
        return;
    QMap<QString, QString> variables = parsedSystemPromptVariables();
    variables.insert(trimmed, value);
    saveSystemPromptVariables(variables);
}

void AppSettings::removeSystemPromptVariable(const QString &name)
{
    QMap<QString, QString> variables = parsedSystemPromptVariables();
    // An unknown name changes no variable, but the text is still rewritten in canonical form.
    variables.remove(name);
    saveSystemPromptVariables(variables);
}
