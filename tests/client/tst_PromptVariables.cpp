/*
 * Checks the text format that holds prompt variables, one "name=value" per line: how it is parsed,
 * which names are allowed and how it is written back. Setting or removing a variable through
 * AppSettings parses the whole text, changes the resulting map and writes it out again sorted, so
 * comments, broken lines and earlier duplicates disappear with the first such edit. Parsing trims
 * values but setting does not, and nothing is escaped, which is why line breaks have to be taken
 * out of a value before it is set. Pure functions are tested directly, and several are tested
 * through AppSettings as well.
 */
#include "SettingsTestStore.h"

#include "client/AppSettings.h"
#include "client/PromptVariables.h"

#include <QTest>

using namespace Qt::StringLiterals;

using VariableMap = QMap<QString, QString>;

class tst_PromptVariables : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void validNames_data();
    void validNames();
    void sortByCodePoint_data();
    void sortByCodePoint();
    void setTrimsTheNameAndKeepsTheValue();
    void setWithAnInvalidNameLeavesTheText_data();
    void setWithAnInvalidNameLeavesTheText();
    void removeMatchesExactlyAndAlwaysRewrites();
    void savedLineBreakSplitsOnNextParse();
    void lineBreaksRemoved_data();
    void lineBreaksRemoved();
};

// Each line is cut at its first equals sign and both parts are trimmed. A line without a valid
// name is skipped without affecting the others.
void tst_PromptVariables::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<VariableMap>("expected");

    QTest::newRow("empty") << QString() << VariableMap();
    QTest::newRow("spaces around both parts") << u"  name  =  some value  "_s
                                              << VariableMap{{u"name"_s, u"some value"_s}};
    QTest::newRow("value keeps later equals") << u"url=a=b=c"_s << VariableMap{{u"url"_s, u"a=b=c"_s}};
    QTest::newRow("empty value") << u"blank="_s << VariableMap{{u"blank"_s, QString()}};
    // Only the last line counts. Before it come a comment, an indented comment, a line with no
    // equals sign, one with an empty name and one whose name is a dot.
    QTest::newRow("comments and junk") << u"# a=b\n   #c=d\nno equals\n=value\n . =x\nok=1"_s
                                       << VariableMap{{u"ok"_s, u"1"_s}};
    QTest::newRow("later line wins") << u"a=1\nb=2\na=3"_s << VariableMap{{u"a"_s, u"3"_s}, {u"b"_s, u"2"_s}};
    // Reserved names are matched case-sensitively: datetime and group are dropped, while Datetime
    // is kept. The name context is not reserved.
    QTest::newRow("reserved names dropped") << u"datetime=x\nDatetime=y\ncontext=z\ngroup=g"_s
                                            << VariableMap{{u"Datetime"_s, u"y"_s}, {u"context"_s, u"z"_s}};
    QTest::newRow("tab inside the trimmed parts") << u"\tname\t=\tv\t"_s << VariableMap{{u"name"_s, u"v"_s}};

    // Shared by the rows below, each of which separates the same three lines with a different
    // break and must give the same map.
    const VariableMap three{{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}, {u"c"_s, u"3"_s}};
    QTest::newRow("line feed") << u"a=1\nb=2\nc=3"_s << three;
    QTest::newRow("carriage return") << u"a=1\rb=2\rc=3"_s << three;
    QTest::newRow("CR LF") << u"a=1\r\nb=2\r\nc=3\r\n"_s << three;
    QTest::newRow("vertical tab") << u"a=1\u000bb=2\u000bc=3"_s << three;
    QTest::newRow("form feed") << u"a=1\u000cb=2\u000cc=3"_s << three;
    QTest::newRow("next line") << u"a=1\u0085b=2\u0085c=3"_s << three;
    QTest::newRow("line separator") << u"a=1\u2028b=2\u2028c=3"_s << three;
    QTest::newRow("paragraph separator") << u"a=1\u2029b=2\u2029c=3"_s << three;
    // Empty lines are skipped, so it makes no difference here whether CR LF is taken as one break
    // or as two with nothing between.
    QTest::newRow("mixed, with empty lines") << u"\n\na=1\r\n\r\n\u2028b=2\u0085\u000cc=3\n"_s << three;
    QTest::newRow("no-break space trimmed") << u"\u00a0a\u00a0=\u00a01\u00a0"_s << VariableMap{{u"a"_s, u"1"_s}};
}

void tst_PromptVariables::parse()
{
    QFETCH(QString, text);
    // The alias is needed because QFETCH is a macro, and the comma inside QMap<QString, QString>
    // would be read as separating its arguments.
    QFETCH(VariableMap, expected);
    QCOMPARE(PromptVariables::parse(text), expected);

    SettingsTestStore store;
    AppSettings settings(store.settings());
    // The same text must give the same map when it passes through the settings.
    settings.setSystemPromptVariables(text);
    QCOMPARE(settings.parsedSystemPromptVariables(), expected);
}

// A name is judged after trimming. It needs at least one character, must not be reserved, and may
// contain letters, marks and numbers of any script as well as - and _.
void tst_PromptVariables::validNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << u"project"_s << true;
    QTest::newRow("trimmed") << u"  project \n"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank") << u" \t "_s << false;
    // Takes the names from the list in PromptVariables, so a name added there is tested without a
    // change here.
    for (const QString &reserved : PromptVariables::reservedNames())
        QTest::addRow("reserved %s", qPrintable(reserved)) << reserved << false;
    QTest::newRow("reserved, padded") << u" datetime "_s << false;
    QTest::newRow("reserved in other case") << u"Datetime"_s << true;
    QTest::newRow("context is free") << u"context"_s << true;
    QTest::newRow("inner space") << u"my var"_s << false;
    QTest::newRow("dot") << u"my.var"_s << false;
    QTest::newRow("braces") << u"{x}"_s << false;
    QTest::newRow("only dashes and underscores") << u"-_-"_s << true;
    QTest::newRow("digits") << u"2024"_s << true;
    QTest::newRow("accented letters") << u"caf\u00e9_\u00fcber"_s << true;
    QTest::newRow("combining mark") << u"cafe\u0301"_s << true;
    QTest::newRow("Cyrillic") << u"\u043f\u0440\u043e\u0435\u043a\u0442"_s << true;
    QTest::newRow("Han") << u"\u9879\u76ee"_s << true;
    QTest::newRow("Devanagari with marks") << u"\u0928\u093e\u092e"_s << true;
    // This sign and the superscript two below are numbers in Unicode but not decimal digits, so a
    // test for decimal digits alone would reject them.
    QTest::newRow("Roman numeral letter") << u"\u2167"_s << true;
    QTest::newRow("superscript digit") << u"x\u00b2"_s << true;
    // Outside the basic plane: judged per code point, not per UTF-16 unit.
    QTest::newRow("Gothic letter") << u"\U00010330"_s << true;
    QTest::newRow("mathematical bold letter") << u"\U0001D400b"_s << true;
    // Also a surrogate pair, like the two letters above, but a symbol: the category decides, not
    // the plane.
    QTest::newRow("emoji") << u"x\U0001F600"_s << false;
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) << false;
    QTest::newRow("lone low surrogate") << (u"a"_s + QChar(0xDC00)) << false;
    // An invisible format character. Allowing it would let two different names look the same.
    QTest::newRow("zero-width joiner") << u"a\u200db"_s << false;
    QTest::newRow("no-break space inside") << u"a\u00a0b"_s << false;
    QTest::newRow("symbol") << u"a+b"_s << false;
}

void tst_PromptVariables::validNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(PromptVariables::isValidName(name), valid);
}

void tst_PromptVariables::sortByCodePoint_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    // Follows the character codes: - is 2D, 1 is 31, B is 42, _ is 5F and a is 61 in hexadecimal.
    QTest::newRow("ASCII classes") << QStringList{u"b"_s, u"_"_s, u"B"_s, u"1"_s, u"-"_s, u"a"_s}
                                   << QStringList{u"-"_s, u"1"_s, u"B"_s, u"_"_s, u"a"_s, u"b"_s};
    QTest::newRow("prefix first") << QStringList{u"ab"_s, u"a"_s, u"a-"_s} << QStringList{u"a"_s, u"a-"_s, u"ab"_s};
    QTest::newRow("accents after ASCII") << QStringList{u"\u00e9"_s, u"z"_s} << QStringList{u"z"_s, u"\u00e9"_s};
    // U+FF21 (FULLWIDTH A) is below U+10330 by code point, above it by UTF-16 unit.
    QTest::newRow("astral after the top of the basic plane")
        << QStringList{u"\U00010330"_s, u"\uff21"_s} << QStringList{u"\uff21"_s, u"\U00010330"_s};
}

void tst_PromptVariables::sortByCodePoint()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    VariableMap map;
    for (const QString &name : names)
        map.insert(name, u"v"_s);
    QStringList lines;
    for (const QString &name : sorted)
        lines.append(name + u"=v"_s);
    // Lines are joined by a single line feed with none at the end.
    QCOMPARE(PromptVariables::canonicalText(map), lines.join(u'\n'));
}

// The edit rewrites everything: the comment and the broken line go, the later zeta wins and the
// names are sorted. The new name is trimmed, but its value is stored with its spaces.
void tst_PromptVariables::setTrimsTheNameAndKeepsTheValue()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    settings.setSystemPromptVariables(u"# my variables\nzeta = 1\nbroken line\nalpha=2\nzeta=3\n"_s);
    settings.setSystemPromptVariable(u"  mid \t"_s, u"  a/b = c  "_s);
    QCOMPARE(settings.systemPromptVariables(), u"alpha=2\nmid=  a/b = c  \nzeta=3"_s);
    // Parsing trims the value again.
    QCOMPARE(settings.parsedSystemPromptVariables().value(u"mid"_s), u"a/b = c"_s);

    settings.setSystemPromptVariable(u"alpha"_s, u"replaced"_s);
    // Changing alpha also strips the spaces around the value of mid, because the edit starts from
    // the parsed text, where values are already trimmed.
    QCOMPARE(settings.systemPromptVariables(), u"alpha=replaced\nmid=a/b = c\nzeta=3"_s);
}

void tst_PromptVariables::setWithAnInvalidNameLeavesTheText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("reserved") << u"datetime"_s;
    QTest::newRow("inner space") << u"a b"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << u"a.b"_s;
}

void tst_PromptVariables::setWithAnInvalidNameLeavesTheText()
{
    QFETCH(QString, name);
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // Has a comment, an empty line and unsorted names, so any rewrite would change it. Finding the
    // same text shows that an invalid name stops the edit before anything is written.
    const QString text = u"# keep me\nb=1\n\na=2"_s;
    settings.setSystemPromptVariables(text);
    settings.setSystemPromptVariable(name, u"x"_s);
    QCOMPARE(settings.systemPromptVariables(), text);
}

// Removing a name that is not there still sorts the text and drops its comments, unlike setting an
// invalid name, which leaves the text alone.
void tst_PromptVariables::removeMatchesExactlyAndAlwaysRewrites()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    settings.setSystemPromptVariables(u"# note\nb=1\r\na=2\n"_s);
    settings.removeSystemPromptVariable(u"missing"_s);
    QCOMPARE(settings.systemPromptVariables(), u"a=2\nb=1"_s);

    settings.removeSystemPromptVariable(u" a "_s); // not trimmed: no match
    QCOMPARE(settings.systemPromptVariables(), u"a=2\nb=1"_s);
    settings.removeSystemPromptVariable(u"a"_s);
    QCOMPARE(settings.systemPromptVariables(), u"b=1"_s);
    settings.removeSystemPromptVariable(u"b"_s);
    QCOMPARE(settings.systemPromptVariables(), QString());
    // Removing the last variable stores an empty text and keeps the key.
    QVERIFY(store.settings()->contains(u"systemPromptVariables"_s));
}

// Nothing is escaped on writing, so the part after the line break becomes a variable of its own,
// b, on the next parse.
void tst_PromptVariables::savedLineBreakSplitsOnNextParse()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    settings.setSystemPromptVariable(u"a"_s, u"first\nb=second"_s);
    QCOMPARE(settings.systemPromptVariables(), u"a=first\nb=second"_s);
    QCOMPARE(settings.parsedSystemPromptVariables(), (VariableMap{{u"a"_s, u"first"_s}, {u"b"_s, u"second"_s}}));
}

void tst_PromptVariables::lineBreaksRemoved_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("kept");
    QTest::newRow("none") << u" a = b "_s << u" a = b "_s;
    // Nothing is put in place of a break, so the letters on either side join up, and both
    // characters of CR LF go.
    QTest::newRow("every break the reader splits at")
        << u"a\nb\rc\r\nd\u000be\u000cf\u0085g\u2028h\u2029i"_s << u"abcdefghi"_s;
    QTest::newRow("only breaks") << u"\n\r\n"_s << QString();
    // Parsing trims these two at the ends of a value but does not split lines at them, so they may
    // stay.
    QTest::newRow("tab and no-break space stay") << u"a\tb\u00a0c"_s << u"a\tb\u00a0c"_s;
}

// What remains is one line, so a stored value cannot start another variable.
void tst_PromptVariables::lineBreaksRemoved()
{
    QFETCH(QString, value);
    QFETCH(QString, kept);
    QCOMPARE(PromptVariables::withoutLineBreaks(value), kept);
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // The added "x=y" is a probe: if a break were left at the end of the value, it would start a
    // line of its own and x would appear as a second key. On one line it is just part of the value
    // of v, since only the first equals sign separates.
    settings.setSystemPromptVariable(u"v"_s, PromptVariables::withoutLineBreaks(value) + u"x=y"_s);
    QCOMPARE(settings.parsedSystemPromptVariables().keys(), QStringList{u"v"_s});
}

QTEST_GUILESS_MAIN(tst_PromptVariables)
#include "tst_PromptVariables.moc"
