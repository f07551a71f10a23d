#include "support/TabChain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// A stop that draws a plain ring inside itself while it has the focus.
class Ringed : public QWidget
{
public:
    explicit Ringed(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(80, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(Qt::blue, 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

// A stop whose ring lies outside its own rectangle: clipped away, never seen.
class RingOutside : public Ringed
{
public:
    using Ringed::Ringed;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(Qt::blue, 2));
        painter.drawRect(rect().adjusted(-3, -3, 3, 3));
    }
};

// A stop that draws nothing at all.
class Unmarked : public Ringed
{
public:
    using Ringed::Ringed;

protected:
    void paintEvent(QPaintEvent *) override {}
};

// A field that takes Tab as a character and keeps the focus.
class TabTyping : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
            insert(QStringLiteral("\t"));
            return true;
        }
        return QLineEdit::event(event);
    }
};

// A code editor: Tab is content, Ctrl+Tab and Ctrl+Shift+Tab leave it.
class CodeEditor : public QPlainTextEdit
{
public:
    explicit CodeEditor(QWidget *parent) : QPlainTextEdit(parent)
    {
        setFixedHeight(60);
        markFocus(this);
    }

    // A border that turns blue with the focus: a mark besides the caret.
    static void markFocus(QPlainTextEdit *editor)
    {
        editor->setStyleSheet(
            QStringLiteral("QPlainTextEdit { border: 2px solid white; } QPlainTextEdit:focus { border-color: blue; }"));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->modifiers() & Qt::ControlModifier) {
            if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier)) {
                focusNextPrevChild(true);
                return;
            }
            if (event->key() == Qt::Key_Backtab) {
                focusNextPrevChild(false);
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// Two stops that hand the focus to each other and to nothing else.
class Looping : public Ringed
{
public:
    using Ringed::Ringed;
    Looping *partner = nullptr;

protected:
    bool focusNextPrevChild(bool) override
    {
        partner->setFocus(Qt::TabFocusReason);
        return true;
    }
};

using Build = std::function<void(QWidget *window, QVBoxLayout *column)>;

} // namespace

Q_DECLARE_METATYPE(Build)

// The walk that the Tab-stop tests use finds what a keyboard user meets: a
// stop that the key cannot leave, a key that types into a stop, a loop away
// from the start, a stop without a mark; and passes a clean chain.
class TestTabChain : public QObject
{
    Q_OBJECT

private slots:
    void walk_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<int>("stops");
        QTest::addColumn<QString>("fault"); // a part of the one fault expected; empty: none

        QTest::newRow("three ringed stops") << Build([](QWidget *w, QVBoxLayout *c) {
            for (int i = 0; i < 3; ++i)
                c->addWidget(new Ringed(w));
        }) << 3 << QString();
        QTest::newRow("one stop, where Tab stays") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
        }) << 1 << QString();
        // A caret alone, a thin line that may sit anywhere in a long text, is
        // no mark: a field shows one besides it, as a framed one does.
        QTest::newRow("a text field with only its caret") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            auto *field = new QLineEdit(w);
            field->setFrame(false);
            c->addWidget(field);
        }) << 2 << QStringLiteral("QLineEdit(): shows no focus");
        QTest::newRow("a text field with its frame marked") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            c->addWidget(new QLineEdit(w));
        }) << 2 << QString();
        QTest::newRow("a code editor left with Ctrl+Tab") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            c->addWidget(new CodeEditor(w));
            c->addWidget(new Ringed(w));
        }) << 3 << QString();
        QTest::newRow("an editor that keeps Tab") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            auto *editor = new QPlainTextEdit(w);
            CodeEditor::markFocus(editor);
            c->addWidget(editor);
            c->addWidget(new Ringed(w));
        }) << 3 << QStringLiteral("QPlainTextEdit(): Ctrl+Tab does not leave it");
        QTest::newRow("a field that types tabs") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            c->addWidget(new TabTyping(w));
        }) << 2 << QStringLiteral("QLineEdit(): Tab changes its text");
        QTest::newRow("a table that wraps cell to cell") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            auto *table = new QTableWidget(3, 3, w);
            table->setCurrentCell(0, 0);
            c->addWidget(table);
            c->addWidget(new Ringed(w));
        }) << 3 << QStringLiteral("QTableWidget(): Tab does not leave it");
        QTest::newRow("a stop that draws nothing") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            c->addWidget(new Unmarked(w));
        }) << 2 << QStringLiteral(": shows no focus");
        QTest::newRow("a ring outside the stop") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            c->addWidget(new RingOutside(w));
        }) << 2 << QStringLiteral(": shows no focus");
        // Qt's label walks its links with Tab, and Shift+Tab never gets out of it.
        QTest::newRow("a label with a link") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            auto *link = new QLabel(w);
            link->setText(QStringLiteral("<a href=\"https://example.org\">Get it</a>"));
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            link->setStyleSheet(QStringLiteral("QLabel { border: 2px solid white; } QLabel:focus { border-color: blue; }"));
            c->addWidget(link);
            c->addWidget(new Ringed(w));
        }) << 3 << QStringLiteral("QLabel(): Shift+Tab does not leave it");
        QTest::newRow("two stops in a loop") << Build([](QWidget *w, QVBoxLayout *c) {
            c->addWidget(new Ringed(w));
            auto *a = new Looping(w);
            auto *b = new Looping(w);
            a->partner = b;
            b->partner = a;
            c->addWidget(a);
            c->addWidget(b);
        }) << 3 << QStringLiteral("loops without coming back to the start");
    }

    void walk()
    {
        QFETCH(Build, build);
        QFETCH(int, stops);
        QFETCH(QString, fault);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        build(window.get(), column);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        const TabChain::Walk walk = TabChain::walk(window.get(), 20);
        const QString found = walk.faults.join(QStringLiteral("; "));
        QCOMPARE(walk.stops.size(), stops);
        if (fault.isEmpty()) {
            QVERIFY2(walk.faults.isEmpty(), qPrintable(found));
        } else {
            QVERIFY2(!walk.faults.isEmpty() && walk.faults.first().contains(fault), qPrintable(found));
        }
    }
};

QTEST_MAIN(TestTabChain)
#include "tst_TabChain.moc"
