/*
 * Qt Test cases that drive the chat markdown code from raw text to what a view displays. The
 * parser turns markdown into a plain text plus styled spans, which the tests compare as compact
 * strings, show in a text view, or request through a cache that separates finished messages from
 * the one still streaming. Private slots are the test cases, and a slot with the suffix _data
 * supplies the rows for the slot of the same name. Cache tests pass in a counting parse function,
 * so a cache hit shows as a count that stays put. The link test shares process-wide URL handlers
 * and a list of opened URLs, which it must reset for each row.
 */
#include "chat/ChatMarkdown.h"
#include "chat/ChatMarkdownCache.h"
#include "chat/FittedTextView.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QDesktopServices>
#include <QTest>
#include <QTextBlock>
#include <QUuid>

// The inline markdown parser, link activation and the markdown cache.
class TestChatMarkdown : public QObject
{
    Q_OBJECT

public:
    // Links handed to the desktop, by scheme handler.
    QList<QUrl> opened;

public slots:
    // Called by QDesktopServices through the name "open", so the name and the QUrl parameter must
    // match the setUrlHandler calls. It is a public slot because Qt Test runs private slots as
    // tests.
    void open(const QUrl &url) { opened.append(url); }

private:
    // The text with each styled run as {styles:text}: B strong, I emphasis,
    // C code, S strikethrough, L<target> a link.
    static QString describe(const ChatMarkdown::Rich &rich)
    {
        using ChatMarkdown::Style;
        // For "a **bold** word" the text is "a bold word" with a span at 2 of length 4. The loop
        // copies "a ", adds {B:bold}, moves on to 6, and the return adds " word".
        QString out;
        qsizetype at = 0;
        for (const ChatMarkdown::Span &span : rich.spans) {
            // Relies on spans being sorted and not overlapping. A span starting before the end of
            // the last one would repeat text here and fail the comparison.
            out += rich.text.mid(at, span.start - at);
            QString styles;
            // The letters are added in a fixed order, B I C S and then the link, and the expected
            // strings depend on it: a linked code run is CL<u>, not L<u>C.
            if (span.styles.testFlag(Style::Strong))
                styles += QLatin1Char('B');
            if (span.styles.testFlag(Style::Emphasis))
                styles += QLatin1Char('I');
            if (span.styles.testFlag(Style::Code))
                styles += QLatin1Char('C');
            if (span.styles.testFlag(Style::Strikethrough))
                styles += QLatin1Char('S');
            if (!span.link.isEmpty())
                styles += QStringLiteral("L<") + span.link + QLatin1Char('>');
            out += QLatin1Char('{') + styles + QLatin1Char(':') + rich.text.mid(span.start, span.length)
                   + QLatin1Char('}');
            at = span.start + span.length;
        }
        return out + rich.text.mid(at);
    }

    static QString bytesOf(int count)
    {
        // The letter a takes one byte in UTF-8, so the count is both characters and bytes.
        return QString(count, QLatin1Char('a'));
    }

private slots:
    void inlineSyntax_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Just words." << "Just words.";
        QTest::newRow("strong") << "a **bold** word" << "a {B:bold} word";
        QTest::newRow("strong underscores") << "__bold__" << "{B:bold}";
        QTest::newRow("emphasis") << "*it* and _it_" << "{I:it} and {I:it}";
        QTest::newRow("both") << "***both***" << "{BI:both}";
        // Spans are flat, not nested: the inner emphasis splits the bold run in three, and the
        // middle one carries both styles.
        QTest::newRow("nested") << "**a *b* c**" << "{B:a }{BI:b}{B: c}";
        QTest::newRow("code") << "run `ls *.md` now" << "run {C:ls *.md} now";
        // A longer backtick run lets the code hold a single backtick. The one space inside each
        // delimiter is dropped.
        QTest::newRow("code with backtick") << "`` a`b ``" << "{C:a`b}";
        QTest::newRow("strikethrough") << "~~gone~~ ~kept~" << "{S:gone} ~kept~";
        QTest::newRow("link") << "see [the site](https://example.com/a_b) now"
                              << "see {L<https://example.com/a_b>:the site} now";
        QTest::newRow("link with title") << "[x](https://e.com \"Title\")" << "{L<https://e.com>:x}";
        QTest::newRow("styled link") << "[**big** deal](https://e.com)"
                                     << "{BL<https://e.com>:big}{L<https://e.com>: deal}";
        QTest::newRow("autolink") << "<https://example.com/x?y=1>"
                                  << "{L<https://example.com/x?y=1>:https://example.com/x?y=1}";
        // The mailto: prefix goes into the target only; the reader sees the bare address.
        QTest::newRow("email autolink") << "write <me@example.com>" << "write {L<mailto:me@example.com>:me@example.com}";
        // A backslash disappears only before a character that can be escaped, so the one before q
        // stays.
        QTest::newRow("escapes") << "\\*not\\* \\_this\\_ \\`x\\` \\q" << "*not* _this_ `x` \\q";
        // Named, decimal and hexadecimal references are decoded: 35 is # and hexadecimal 41 is A.
        // An unknown name stays as typed.
        QTest::newRow("references") << "AT&amp;T &lt;b&gt; &#35; &#x41; &bogus;" << "AT&T <b> # A &bogus;";
        // Block markers stay in the text as typed, while inline markers after them still work.
        QTest::newRow("heading literal") << "# Title\n## **Sub**" << "# Title\n## {B:Sub}";
        QTest::newRow("list literal") << "- one\n- two\n* three\n1. four" << "- one\n- two\n* three\n1. four";
        QTest::newRow("quote literal") << "> quoted" << "> quoted";
        // The fence lines remain visible and unstyled. The span covers the code without its last
        // line break, and inline parsing resumes after the closing fence.
        QTest::newRow("fence literal") << "```python\nx = a*b*c\n```\nafter *it*"
                                       << "```python\n{C:x = a*b*c}\n```\nafter {I:it}";
        QTest::newRow("unclosed fence") << "~~~\nstill *code*" << "~~~\n{C:still *code*}";
        // Backticks later on the same line make this a code span rather than the opening of a
        // fence.
        QTest::newRow("inline triple backticks") << "```inline```" << "{C:inline}";
        QTest::newRow("spaces and breaks kept") << "  two  spaces\n\n\n  and   more  \n"
                                                << "  two  spaces\n\n\n  and   more  \n";
        QTest::newRow("across lines") << "line one\nline **two**" << "line one\nline {B:two}";
        // A blank line ends the search for a closing marker, so both stars stay as text. Parsing a
        // streamed reply from its last finished paragraph depends on this.
        QTest::newRow("not across paragraphs") << "*a\n\nb*" << "*a\n\nb*";
        QTest::newRow("unbalanced strong") << "**open only" << "**open only";
        QTest::newRow("unbalanced code") << "`open only" << "`open only";
        QTest::newRow("unbalanced link") << "[text](https://e.com" << "[text](https://e.com";
        QTest::newRow("bracket only") << "[just brackets]" << "[just brackets]";
        QTest::newRow("spaced stars") << "a * b * c" << "a * b * c";
        QTest::newRow("intraword underscores") << "snake_case_name" << "snake_case_name";
        QTest::newRow("not an autolink") << "a < b > c" << "a < b > c";
        QTest::newRow("empty") << "" << "";
        // A link holds no other link: the inner one is made, the outer brackets stay.
        QTest::newRow("link in a link") << "[[a](u) b](v)" << "[{L<u>:a} b](v)";
        // The image is shown as its description, linked to v, without the exclamation mark or
        // brackets. The link inside keeps its own target u.
        QTest::newRow("link in an image") << "![see [a](u)](v)" << "{L<v>:see }{L<u>:a}";
        // A marker opened outside a link cannot be closed inside it, so both stars are literal.
        QTest::newRow("emphasis stays in its link") << "*a [b* c](u)" << "*a {L<u>:b* c}";
        // Code spans are matched before brackets, so the ] between backticks does not end the link
        // text.
        QTest::newRow("code span over a bracket") << "[a `]` b](u)" << "{L<u>:a }{CL<u>:]}{L<u>: b}";
        // An empty destination leaves the words without a span, so there is nothing to click.
        QTest::newRow("link to nowhere") << "[a]()" << "a";
        QTest::newRow("destination in angle brackets") << "[a](<b c>)" << "{L<b c>:a}";
        // Parentheses in a destination must balance. In the second case the only ) closes the
        // inner one, the destination is left open and the whole thing stays text.
        QTest::newRow("balanced parentheses") << "[a](f(g)h) [b](x(y)" << "{L<f(g)h>:a} [b](x(y)";
        QTest::newRow("escaped parenthesis") << "[a](u\\)v)" << "{L<u)v>:a}";
        QTest::newRow("title in parentheses") << "[a](u (t)) b" << "{L<u>:a} b";
        QTest::newRow("unclosed title") << "[a](u \"t) b" << "[a](u \"t) b";
        QTest::newRow("reference without its semicolon") << "&#35 &amp" << "&#35 &amp";
        // Only a run of the same length closes a code span: the single and the triple run are
        // content between the two doubles.
        QTest::newRow("backtick runs of other lengths") << "``a`b```c``" << "{C:a`b```c}";
    }

    void inlineSyntax()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        QCOMPARE(describe(ChatMarkdown::parse(markdown)), shown);
    }

    // Texts built to hurt a parser: each is parsed in one pass without
    // recursion (bench_chat_content times them) and shown.
    void hostileTexts_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("beginning"); // of the text shown
        // The expected number of spans, or -1 where the count is not checked.
        QTest::addColumn<int>("spans");

        const auto repeated = [](const QString &unit, int count) { return unit.repeated(count); };
        // The innermost pair becomes the link and uses up one bracket and one "](u)". The other
        // 14,999 opening brackets stay as text, as do the closing parts after the a.
        QTest::newRow("15,000 nested links")
            << repeated(QStringLiteral("["), 15000) + QStringLiteral("a") + repeated(QStringLiteral("](u)"), 15000)
            << repeated(QStringLiteral("["), 14999) + QStringLiteral("a](u)") << 1;
        QTest::newRow("160 KB of [") << repeated(QStringLiteral("["), 160000) << repeated(QStringLiteral("["), 160000)
                                     << 0;
        QTest::newRow("40,000 × [a](") << repeated(QStringLiteral("[a]("), 40000) << repeated(QStringLiteral("[a]("), 40000)
                                        << 0;
        // The underscore and the first backtick are consumed as markers. That backtick pairs with
        // the one in the next unit, and a backslash inside a code span is plain text, so it still
        // stands before the star in the expected beginning.
        QTest::newRow("20,000 × *_`[~<&\\") << repeated(QStringLiteral("*_`[~<&\\"), 20000)
                                             << QStringLiteral("*[~<&\\*") << -1;
        QTest::newRow("80,000 × &#") << repeated(QStringLiteral("&#"), 80000) << repeated(QStringLiteral("&#"), 80000)
                                     << 0;
        // Runs of 1 to 600 backticks, each length once, so no run finds a partner. A parser that
        // searched ahead afresh for each run would scan the rest of about 180,000 characters every
        // time.
        QTest::newRow("600 backtick runs") << [] {
            QString text;
            for (int length = 1; length <= 600; ++length)
                text += QString(length, QLatin1Char('`')) + QLatin1Char('a');
            return text;
        }() << QStringLiteral("`a``a```a") << 0;
        QTest::newRow("40,000 titles never closed")
            << repeated(QStringLiteral("[a](b \""), 40000) << QStringLiteral("[a](b \"[a](b \"") << 0;
        // Images nest, but only so deep: the outer brackets past the limit are text.
        const int deep = ChatMarkdown::maxNestingDepth + 8;
        // With eight levels too many, the eight outermost "![" stay as text and so do their
        // closing parts after the a. The inner levels collapse into a single span on the a.
        QTest::newRow("images nested past the limit")
            << repeated(QStringLiteral("!["), deep) + QStringLiteral("a") + repeated(QStringLiteral("](u)"), deep)
            << repeated(QStringLiteral("!["), 8) + QStringLiteral("a](u)](u)") << 1;
    }

    void hostileTexts()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, beginning);
        QFETCH(int, spans);
        const ChatMarkdown::Rich rich = ChatMarkdown::parse(markdown);
        // The message is cut to 80 characters, since a failing row could otherwise print well over
        // 100 KB.
        QVERIFY2(rich.text.startsWith(beginning), qPrintable(rich.text.left(80)));
        if (spans >= 0)
            QCOMPARE(rich.spans.size(), spans);
        // Shown through the cache as a row would show it.
        ChatMarkdownCache cache(ChatMarkdownCache::defaultCompletedBudget, ChatMarkdownCache::defaultStreamingBudget);
        FittedTextView view;
        view.showRich(cache.value(markdown, QUuid::createUuid(), false));
        // The view has to hold the parser's text unchanged, since span positions count characters
        // in that text.
        QCOMPARE(view.shownText(), rich.text);
    }

    void linkActivation_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/page" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("mailto") << "mailto:me@example.com" << true;
        // QUrl lowercases the scheme when it parses, so the opened URL still equals QUrl(target)
        // below.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom handler") << "vantrel-test://run?x=1" << false;
        QTest::newRow("relative") << "notes/today.md" << false;
    }

    void linkActivation()
    {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        // The refused schemes get handlers too. If one were opened by mistake, the URL would land
        // in the list and fail the test instead of starting a program on the machine.
        for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "vantrel-test"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        // One test object serves all rows, so URLs from the row before would spoil the count.
        opened.clear();

        // Clicked in a message, as the user would.
        FittedTextView view;
        view.showRich(ChatMarkdown::parse(QStringLiteral("Open [this link](") + target + QStringLiteral(") now")));
        // The view gets the height its text needs at this width, so the link is laid out inside
        // the visible area before the click.
        view.resize(400, view.heightForWidth(400));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTextCursor cursor(view.document());
        // The view shows "Open this link now", where the link covers characters 5 to 13. Position
        // 8 lies inside the word "this".
        cursor.setPosition(8);
        const QPoint point = view.cursorRect(cursor).center();
        // cursorRect gives viewport coordinates, so the click goes to the viewport and not to the
        // view itself.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(opened.first(), QUrl(target));
        // The direct call must give the same answer as the click. It comes after the count check
        // because an allowed target is handed to the handler a second time here.
        QCOMPARE(ChatMarkdown::openLink(QUrl(target)), opens);

        // URL handlers belong to the process, not to this test, and would go on routing these
        // schemes to this object.
        for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "vantrel-test"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void viewShowsStyles()
    {
        FittedTextView view;
        view.showRich(ChatMarkdown::parse(QStringLiteral("a **b** *c* `d` ~~e~~\n# f")));
        QCOMPARE(view.shownText(), QStringLiteral("a b c d e\n# f"));
        const auto formatAt = [&](int position) {
            QTextCursor cursor(view.document());
            // A cursor's charFormat describes the character before it, hence the + 1: formatAt(2)
            // puts the cursor at 3 and reads the b.
            cursor.setPosition(position + 1);
            return cursor.charFormat();
        };
        QCOMPARE(formatAt(0).fontWeight(), int(QFont::Normal));
        QCOMPARE(formatAt(2).fontWeight(), int(QFont::Bold));
        QVERIFY(formatAt(4).fontItalic());
        // Only the family is compared, so the size passed here has no effect.
        QCOMPARE(formatAt(6).font().family(), AppFont::monospaced(11).family());
        QVERIFY(formatAt(6).background().color().alpha() > 0);
        QVERIFY(formatAt(8).fontStrikeOut());
        QCOMPARE(view.document()->blockCount(), 2);
    }

    // A streamed reply rebuilds only its changed lines; the document must end
    // up as if it had been drawn from scratch at every step.
    void growingTextMatchesAFreshDocument()
    {
        // Writes a document as one line per block: the line height, then each run with its text,
        // styles and link target. "Done ~~soon~~" gives <Done |><soon|S> after the height. Two
        // documents count as equal when these strings match.
        const auto dump = [](const QTextDocument *doc) {
            QStringList parts;
            for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
                QString line = QStringLiteral("[%1]").arg(block.blockFormat().lineHeight());
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    line += QStringLiteral("<%1|%2%3%4%5>")
                                .arg(it.fragment().text())
                                .arg(format.fontWeight() > QFont::Normal ? QStringLiteral("B") : QString())
                                .arg(format.fontItalic() ? QStringLiteral("I") : QString())
                                .arg(format.fontStrikeOut() ? QStringLiteral("S") : QString())
                                .arg(format.anchorHref());
                }
                parts << line;
            }
            return parts.join(QLatin1Char('\n'));
        };
        // Mixes a Windows line break, a blank line, a list, a link, a fence and inline styles, so
        // that the prefixes below often end in the middle of a marker and a later character
        // restyles text already shown.
        const QString reply = QStringLiteral(
            "Here is **the plan**:\r\n\n- water the *beds*\n- check [the pump](https://e.com/p)\n\n```sh\nls *.md\n```\n"
            "Done ~~soon~~ `now`.");
        FittedTextView streaming;
        // Both views need the same font, colour and spacing, or the line heights in the dumps
        // could differ for reasons unrelated to the update.
        streaming.setTextStyle(AppFont::system(14.5), AppTheme::text(), 5);
        // Runs from the empty text up to and including the whole reply. One view is updated
        // throughout while a new one is filled at each length.
        for (qsizetype length = 0; length <= reply.size(); ++length) {
            const ChatMarkdown::Rich rich = ChatMarkdown::parse(reply.left(length));
            streaming.showRich(rich);
            FittedTextView fresh;
            fresh.setTextStyle(AppFont::system(14.5), AppTheme::text(), 5);
            fresh.showRich(rich);
            QCOMPARE(dump(streaming.document()), dump(fresh.document()));
        }
        // The same words, styled otherwise further up: those lines are drawn again.
        using ChatMarkdown::Style;
        // The first line keeps its words while bold on "abc" gives way to italics on "def". A view
        // that compared only the text of lines would leave the old styles standing.
        streaming.showRich({QStringLiteral("abc def\nghi"), {{0, 3, Style::Strong, QString()}}});
        streaming.showRich({QStringLiteral("abc def\nghi!"), {{4, 3, Style::Emphasis, QString()}}});
        FittedTextView fresh;
        fresh.setTextStyle(AppFont::system(14.5), AppTheme::text(), 5);
        fresh.showRich({QStringLiteral("abc def\nghi!"), {{4, 3, Style::Emphasis, QString()}}});
        QCOMPARE(dump(streaming.document()), dump(fresh.document()));

        // Shorter again (an answer that replaces the streamed text).
        streaming.showRich(ChatMarkdown::parse(QStringLiteral("Here is")));
        QCOMPARE(streaming.shownText(), QStringLiteral("Here is"));
        // The block of the removed second line must go as well, not just its text.
        QCOMPARE(streaming.document()->blockCount(), 1);
    }

    // ---- the cache ----

    void completedTextsAreSharedAndParsedOnce()
    {
        int parses = 0;
        // The arguments are the budget for completed texts, the budget for the streaming text and
        // the parse function, here wrapped to count its calls.
        ChatMarkdownCache cache(1 << 20, 1 << 16, [&](const QString &text) {
            ++parses;
            return ChatMarkdown::parse(text);
        });
        // The two calls use different message ids, so a single parse shows that completed results
        // are found by their text and not by the message.
        const auto first = cache.value(QStringLiteral("**same**"), QUuid::createUuid(), false);
        const auto second = cache.value(QStringLiteral("**same**"), QUuid::createUuid(), false);
        QCOMPARE(parses, 1);
        QCOMPARE(first, second);
        QCOMPARE(cache.completedCount(), 1);
        // The text is 8 bytes long and each byte is charged as 4, which makes 32.
        QCOMPARE(cache.completedCost(), 32);
        // An empty text costs nothing and is cached too.
        cache.value(QString(), QUuid::createUuid(), false);
        cache.value(QString(), QUuid::createUuid(), false);
        // Only the first empty text adds a parse. An empty result therefore has to be told apart
        // from a missing one.
        QCOMPARE(parses, 2);
        QCOMPARE(cache.completedCount(), 2);
    }

    void streamingIsParsedOnlyOnChange()
    {
        int parses = 0;
        ChatMarkdownCache cache(1 << 20, 1 << 16, [&](const QString &text) {
            ++parses;
            return ChatMarkdown::parse(text);
        });
        const QUuid id = QUuid::createUuid();
        cache.value(QStringLiteral("Hel"), id, true);
        // The same id with the same text is answered from the slot; only the longer text below is
        // parsed.
        cache.value(QStringLiteral("Hel"), id, true);
        QCOMPARE(parses, 1);
        cache.value(QStringLiteral("Hello"), id, true);
        QCOMPARE(parses, 2);
        QVERIFY(cache.hasStreamingEntry(id));
        QCOMPARE(cache.completedCount(), 0); // growing versions stay out of the completed cache
        // Another message's streaming text takes the one slot.
        const QUuid other = QUuid::createUuid();
        cache.value(QStringLiteral("Other"), other, true);
        QVERIFY(!cache.hasStreamingEntry(id));
        QVERIFY(cache.hasStreamingEntry(other));
    }

    // A growing reply is parsed only past its last finished paragraph, with
    // the same result as parsing it whole at every step.
    void streamingMatchesAWholeParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs") << QStringLiteral("One **bold**\nline.\n\nTwo *it*\n\n\nThree `code` and [a](https://x.y/z).\n\n- item **b**\n\nend");
        // Each marker opens in one paragraph and closes in another. The pairs must stay text
        // whether the parser sees the whole or starts at the later paragraph.
        QTest::newRow("markers across a blank line") << QStringLiteral("**open\n\nclose** and `a\n\nb` and [x\n\n](https://x.y)");
        // The blank lines here lie inside the fence. Restarting after one of them would lose the
        // open fence and turn the code into bold text.
        QTest::newRow("fence over blank lines") << QStringLiteral("Before\n\n```\ncode **not bold**\n\nstill code\n```\n\nafter **bold**\n\nlast");
        QTest::newRow("unclosed tilde fence") << QStringLiteral("a\n\n~~~\nx\n\n*y*\n\nz");
        QTest::newRow("escapes and references") << QStringLiteral("\\*not\\* &amp;\n\n&lt;b&gt; <https://e.x/a>\n\n\n\n~~gone~~");
    }

    void streamingMatchesAWholeParse()
    {
        QFETCH(QString, text);
        // Step 1 visits every prefix, while larger steps can pass several paragraph ends in one
        // update. Each step size starts with an empty cache, so nothing carries over from the last
        // run.
        for (const int step : {1, 3, 7, 40}) {
            ChatMarkdownCache cache(1 << 20, 1 << 20);
            const QUuid id = QUuid::createUuid();
            // The loop ends only after the whole text has been compared. left() accepts a length
            // past the end: the 16 characters of the tilde fence row at step 7 are shown at 7, 14
            // and then 21, which is the full text.
            for (qsizetype length = step;; length += step) {
                const QString shown = text.left(length);
                QCOMPARE(cache.value(shown, id, true), ChatMarkdown::parse(shown));
                if (length >= text.size())
                    break;
            }
        }
    }

    void finishingDropsTheStreamingSlot()
    {
        int parses = 0;
        ChatMarkdownCache cache(1 << 20, 1 << 16, [&](const QString &text) {
            ++parses;
            return ChatMarkdown::parse(text);
        });
        // Puts the text into the completed cache first. The streaming call below still parses it,
        // which brings the count to 2, because it fills its own slot.
        cache.value(QStringLiteral("Done."), QUuid::createUuid(), false);
        const QUuid id = QUuid::createUuid();
        cache.value(QStringLiteral("Done."), id, true);
        QVERIFY(cache.hasStreamingEntry(id));
        QCOMPARE(parses, 2);
        // The completed cache already holds the text: no parse, but the slot goes.
        cache.value(QStringLiteral("Done."), id, false);
        QVERIFY(!cache.hasStreamingEntry(id));
        QCOMPARE(parses, 2);
    }

    void streamingBudget_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cached");
        // The shared cache's budget of 1 MiB holds 262,144 UTF-8 bytes.
        QTest::newRow("262,144 bytes") << bytesOf(262144) << true;
        QTest::newRow("262,145 bytes") << bytesOf(262145) << false;
        // The limit counts UTF-8 bytes, not characters: this character takes two, so 131,072 of
        // them make 262,144 bytes. At 4 per byte that is exactly 1,048,576, and the limit itself
        // still fits.
        QTest::newRow("262,144 bytes of two-byte characters") << QString(131072, QChar(0x00E9)) << true;
        QTest::newRow("262,146 bytes of two-byte characters") << QString(131073, QChar(0x00E9)) << false;
    }

    void streamingBudget()
    {
        QFETCH(QString, text);
        QFETCH(bool, cached);
        int parses = 0;
        ChatMarkdownCache cache(ChatMarkdownCache::defaultCompletedBudget, ChatMarkdownCache::defaultStreamingBudget,
                                [&](const QString &value) {
                                    ++parses;
                                    return ChatMarkdown::plain(value);
                                });
        const QUuid id = QUuid::createUuid();
        // Fills the slot, so the test can tell whether a text that is too large clears it or
        // leaves the older version behind.
        cache.value(QStringLiteral("an earlier version"), id, true);
        QVERIFY(cache.hasStreamingEntry(id));
        cache.value(text, id, true);
        QCOMPARE(cache.hasStreamingEntry(id), cached); // an uncached text drops the older version
        cache.value(text, id, true);
        // The earlier version accounts for one parse. A cached text adds one for its two requests,
        // an uncached one adds two.
        QCOMPARE(parses, cached ? 2 : 3);
    }

    void completedLimits()
    {
        // A second limit applies to the number of entries. These texts have at most 3 digits and
        // cost at most 12 each, far below the budget of 16 MiB, so it is the count that stops at
        // 300.
        ChatMarkdownCache counted(1 << 24, 1 << 16);
        for (int i = 0; i < 301; ++i)
            counted.value(QString::number(i), QUuid::createUuid(), false);
        QCOMPARE(counted.completedCount(), 300);

        // 800 bytes of budget: two entries of 100 bytes; the least recently used goes.
        int parses = 0;
        ChatMarkdownCache cache(800, 400, [&](const QString &value) {
            ++parses;
            return ChatMarkdown::plain(value);
        });
        const QString a(100, QLatin1Char('a')), b(100, QLatin1Char('b')), c(100, QLatin1Char('c'));
        cache.value(a, QUuid::createUuid(), false);
        cache.value(b, QUuid::createUuid(), false);
        // Without this use a would be the oldest entry and would go in place of b.
        cache.value(a, QUuid::createUuid(), false); // a is used again
        cache.value(c, QUuid::createUuid(), false); // b goes
        QCOMPARE(parses, 3);
        // Entries of 400 each fill the budget exactly, and that is allowed; only going over it
        // removes one.
        QCOMPARE(cache.completedCost(), 800);
        cache.value(a, QUuid::createUuid(), false);
        QCOMPARE(parses, 3);
        // The extra parse proves that b was the one removed, as the unchanged count for a showed
        // that a had stayed.
        cache.value(b, QUuid::createUuid(), false);
        QCOMPARE(parses, 4);
        // Over the whole budget: never cached.
        const QString big(201, QLatin1Char('d'));
        // 201 bytes cost 804, more than the budget of 800, so both calls parse and the count goes
        // from 4 to 6.
        cache.value(big, QUuid::createUuid(), false);
        cache.value(big, QUuid::createUuid(), false);
        QCOMPARE(parses, 6);
    }
};

// Supplies main() with the application object that the views need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestChatMarkdown)
#include "tst_ChatMarkdown.moc"
