/*
 * Runs a prompt library store against a throwaway fixture and checks what it loads, what it writes
 * and when it signals. Most tests first put bytes in the library file or values in settings
 * stores, then build the store, which loads at once, and compare its list with the file and the
 * settings copy. The order of sources is the main thread: a usable file wins, then the library's
 * own settings copy, then values under older keys, which are imported once. The remaining tests
 * cover title sorting, write errors, backups of damaged files and the search filter.
 */
#include "chat/PromptLibraryStorage.h"
#include "chat/PromptLibraryStore.h"
#include "PromptLibraryFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace Storage = PromptLibraryStorage;

using Seeds = QList<std::tuple<QString, QString, QVariant>>; // store, key, value
// Lets a Seeds value travel through QVariant, which QTest::addColumn and QFETCH need. The alias
// also keeps the commas of the tuple type out of the macro argument, where the preprocessor would
// split on them.
Q_DECLARE_METATYPE(Seeds)

namespace {

const QString own = QString::fromLatin1(PromptLibraryFixture::ownStore);
const QString quorvallent = QStringLiteral("Quorvallent");
const QString localDomain = QStringLiteral("local.quorvallent.app");
// Upper case without braces, the form in which ids are expected in the file, so this string can be
// pasted straight into expected bytes.
const QString fixedId = QStringLiteral("0F6B2C1E-2D3A-4B5C-8D9E-A1B2C3D4E5F6");

// Reduces a list to its titles in list order, so one comparison checks content, count and sorting
// together. Tests with a local variable of the same name must call it as ::titles.
QStringList titles(const QList<PromptLibraryItem> &prompts)
{
    QStringList out;
    for (const PromptLibraryItem &prompt : prompts)
        out << prompt.title;
    return out;
}

QStringList texts(const QList<PromptLibraryItem> &prompts)
{
    QStringList out;
    for (const PromptLibraryItem &prompt : prompts)
        out << prompt.text;
    return out;
}

// Builds a one-prompt library exactly as the store is expected to write it, so it serves both as
// input and as expected output. Nothing is escaped here: a title or text with a quote, slash or
// line break would not match the written form. The three-argument arg() substitutes in one pass,
// so a %1 inside a title stays as it is.
QByteArray fileOf(const QString &title, const QString &text, const QString &id = fixedId)
{
    return QStringLiteral("[{\"id\":\"%1\",\"title\":\"%2\",\"text\":\"%3\"}]").arg(id, title, text).toUtf8();
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name without the suffix, which then runs once per row.
class TestPromptLibraryStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<PromptLibraryFixture> f;

private slots:
    void initTestCase() { PromptLibraryFixture::prepareApplication(); }
    // A new fixture is made before every test function and every data row, so files, settings and
    // the imported mark of one row can't reach the next.
    void init() { f = std::make_unique<PromptLibraryFixture>(); }
    void cleanup() { f.reset(); }

    void standardLocations()
    {
        const auto &locations = f->locations;
        QCOMPARE(locations.fileName, f->path(QStringLiteral("data/Quorvallent/prompt_library.json")));
        QCOMPARE(locations.settingsFolder, f->path(QStringLiteral("config")));
        // The list order is also the search order that the import rows "stores in order" and "own
        // store's legacy key" rely on.
        QCOMPARE(locations.ownStore, own);
        // The application's own store, the earlier names, and the development
        // build's store folded into the first.
        QCOMPARE(locations.candidateStores(), QStringList({own, localDomain, quorvallent}));
        // The own store is the file QSettings uses for the application.
        QSettings native(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantrel"),
                         QStringLiteral("Vantrel Studio"));
        // Only file names are compared, not folders. The .conf suffix is what QSettings uses for
        // its native format on Unix systems other than macOS.
        QCOMPARE(QFileInfo(native.fileName()).fileName(), QStringLiteral("Vantrel Studio.conf"));
        QCOMPARE(QFileInfo(locations.settingsFile(own)).fileName(), QStringLiteral("Vantrel Studio.conf"));
    }

    // Each row lists values to seed and the prompts expected from them, already in title order.
    // Empty expected lists mean nothing may be imported, and import() then checks that nothing was
    // written either.
    void import_data()
    {
        QTest::addColumn<Seeds>("seeds");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("texts");

        const QString q = quorvallent;
        const QString legacy = QStringLiteral("savedPrompts");
        // The title is the first line that isn't blank, trimmed. The text loses blank space at its
        // two ends only, so the two spaces after "First line" survive inside it.
        QTest::newRow("plain text led by blank lines")
            << Seeds{{q, legacy, QStringLiteral("\n \n\t\n  First line  \nsecond line\n\n")}}
            << QStringList{"First line"} << QStringList{"First line  \nsecond line"};
        // The title limit is 80 characters as a reader sees them: 79 letters plus one emoji with a
        // skin tone, which takes four UTF-16 units. Cutting at 80 units would split the emoji in
        // half; here it stays whole and only the "b" is dropped from the title, while the text
        // keeps the full line.
        const QString longLine = QString(79, QLatin1Char('a')) + QStringLiteral("👍🏽b");
        QTest::newRow("first line of 81 characters")
            << Seeds{{q, legacy, longLine + QStringLiteral("\nrest")}}
            << QStringList{QString(79, QLatin1Char('a')) + QStringLiteral("👍🏽")} << QStringList{longLine + "\nrest"};
        // Text that starts like JSON but doesn't parse is dropped, not taken as a plain text
        // prompt. The next row shows that leading spaces don't change this.
        QTest::newRow("damaged array") << Seeds{{q, legacy, QStringLiteral("[{\"title\": \"A\", \"text\": \"a\"")}}
                                       << QStringList{} << QStringList{};
        QTest::newRow("damaged object") << Seeds{{q, legacy, QStringLiteral("  {\"title\": \"A\",")}} << QStringList{}
                                        << QStringList{};
        // "entries" holds a number, so the search for a list goes on to "items". Inside it "name"
        // and "prompt" stand in for title and text, the row without text is skipped, and sorting
        // puts A before B.
        QTest::newRow("items container")
            << Seeds{{q, legacy, QStringLiteral("{\"entries\": 3, \"items\": [{\"title\": \"B\", \"text\": \"b\"},"
                                                " {\"name\": \"A\", \"prompt\": \"a\"}, {\"title\": \"no text\"}]}")}}
            << QStringList{"A", "B"} << QStringList{"a", "b"};
        // An object with no list in it is read as a single prompt, with title and text trimmed.
        QTest::newRow("dictionary without container")
            << Seeds{{q, legacy, QStringLiteral("{\"label\": \" Label \", \"body\": \" the body \"}")}}
            << QStringList{"Label"} << QStringList{"the body"};
        // A blank "text" doesn't count as found, so the value comes from "content".
        QTest::newRow("name and content")
            << Seeds{{q, legacy, QStringLiteral("[{\"name\": \"Named\", \"content\": \"Contents\", \"text\": \"  \"}]")}}
            << QStringList{"Named"} << QStringList{"Contents"};
        QTest::newRow("no title")
            << Seeds{{q, legacy, QStringLiteral("[{\"template\": \"t\"}]")}} << QStringList{"Saved Prompt"}
            << QStringList{"t"};
        QTest::newRow("a row with only a title") << Seeds{{q, legacy, QStringLiteral("[{\"title\": \"T\"}]")}}
                                                 << QStringList{} << QStringList{};
        // A key whose rows all lack text counts as empty, so the next key is tried instead of
        // ending the import with no prompts.
        QTest::newRow("text-less rows move the search on")
            << Seeds{{q, QStringLiteral("quorVallent.savedPrompts"), QStringLiteral("[{\"title\": \"x\"}]")},
                     {q, QStringLiteral("promptLibrary"), QStringLiteral("[{\"title\": \"Later\", \"text\": \"t\"}]")}}
            << QStringList{"Later"} << QStringList{"t"};
        // Seeded in the reverse of the search order, so the result can't come from the order of
        // writing. The first key that yields prompts wins, and lists from several keys are not
        // merged.
        QTest::newRow("legacy keys in order")
            << Seeds{{q, QStringLiteral("promptLibrary"), QStringLiteral("[{\"title\": \"Last\", \"text\": \"t\"}]")},
                     {q, QStringLiteral("quorVallent.prompts"), QStringLiteral("[{\"title\": \"Third\", \"text\": \"t\"}]")}}
            << QStringList{"Third"} << QStringList{"t"};
        QTest::newRow("stores in order")
            << Seeds{{q, legacy, QStringLiteral("[{\"title\": \"Later store\", \"text\": \"t\"}]")},
                     {localDomain, legacy, QStringLiteral("[{\"title\": \"Earlier store\", \"text\": \"t\"}]")}}
            << QStringList{"Earlier store"} << QStringList{"t"};
        // The current key is looked up in all candidate stores before older keys are tried in any.
        // The copy therefore wins although its store comes after localDomain in the list.
        QTest::newRow("another store's copy before any legacy key")
            << Seeds{{localDomain, legacy, QStringLiteral("[{\"title\": \"Legacy\", \"text\": \"t\"}]")},
                     {q, Storage::currentKey, QStringLiteral("[{\"title\": \"Copy\", \"text\": \"t\"}]")}}
            << QStringList{"Copy"} << QStringList{"t"};
        // The C++ literal holds a JSON string with an escaped line break. After decoding, it
        // follows the plain text rule: first line as title, everything as text.
        QTest::newRow("top-level JSON string") << Seeds{{q, legacy, QStringLiteral("\"Quoted\\ntext\"")}}
                                               << QStringList{"Quoted"} << QStringList{"Quoted\ntext"};
        // Valid JSON that holds neither text nor a container gives nothing; it is not turned into
        // a prompt reading "42".
        QTest::newRow("top-level number") << Seeds{{q, legacy, QStringLiteral("42")}} << QStringList{}
                                          << QStringList{};
        QTest::newRow("list of texts") << Seeds{{q, legacy, QStringList{"one", "  ", "Two\nlines"}}}
                                       << QStringList{"one", "Two"} << QStringList{"one", "Two\nlines"};
        // Values that QSettings returns as maps and lists are walked like parsed JSON. The stray 7
        // in the list is skipped and doesn't spoil its neighbour.
        QTest::newRow("stored map")
            << Seeds{{q, legacy,
                      QVariantMap{{"prompts", QVariantList{QVariantMap{{"title", "Mapped"}, {"text", "m"}}, 7}}}}}
            << QStringList{"Mapped"} << QStringList{"m"};
        QTest::newRow("stored bytes")
            << Seeds{{q, legacy, QByteArray("[{\"title\": \"Bytes\", \"value\": \"b\"}]")}} << QStringList{"Bytes"}
            << QStringList{"b"};
        // Stored bytes must be JSON. The same words stored as a string would have become a plain
        // text prompt.
        QTest::newRow("damaged bytes") << Seeds{{q, legacy, QByteArray("plain words")}} << QStringList{}
                                       << QStringList{};
        QTest::newRow("own store's legacy key")
            << Seeds{{own, QStringLiteral("quorVallent.promptLibraryItems"),
                      QStringLiteral("[{\"title\": \"Own\", \"text\": \"o\"}]")}}
            << QStringList{"Own"} << QStringList{"o"};
    }

    // Prompts left by earlier versions: taken once, sorted, written to the
    // library file and its settings copy; the legacy value stays as it was.
    void import()
    {
        QFETCH(Seeds, seeds);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, texts);
        // All seeds must be in place before makeStore(), because the new store reads and imports
        // straight away.
        for (const auto &[store, key, value] : seeds)
            f->seed(store, key, value);

        auto store = f->makeStore();
        QCOMPARE(::titles(store->prompts()), titles);
        QCOMPARE(::texts(store->prompts()), texts);
        // Checked for the empty rows too: a value that could not be used is left as untouched as
        // one that was imported.
        for (const auto &[name, key, value] : seeds)
            QCOMPARE(f->stored(name, key), value);
        // Without a result the imported mark stays unset as well, so a fruitless search doesn't
        // count as the one import.
        if (titles.isEmpty()) {
            QVERIFY(!QFile::exists(f->locations.fileName));
            QVERIFY(!f->stored(own, Storage::importedKey).toBool());
            return;
        }
        const QByteArray bytes = f->fileBytes();
        QCOMPARE(bytes, Storage::encode(store->prompts()));
        QCOMPARE(f->stored(own, Storage::currentKey).toString(), QString::fromUtf8(bytes));
        QVERIFY(f->stored(own, Storage::importedKey).toBool());
        QCOMPARE(store->lastWriteError(), QString());
    }

    // Repeated ids: the file keeps them as they are; an import gives the repeats fresh ones.
    void repeatedIds()
    {
        // arg() replaces both %1 marks, so the two prompts share one id.
        const QByteArray twice = QStringLiteral("[{\"id\":\"%1\",\"title\":\"A\",\"text\":\"a\"},{\"id\":\"%1\",\"title\":\"B\",\"text\":\"b\"}]")
                                     .arg(fixedId)
                                     .toUtf8();
        f->writeFile(twice);
        auto fromFile = f->makeStore();
        QCOMPARE(fromFile->prompts().size(), 2);
        QCOMPARE(fromFile->prompts().at(0).id, QUuid::fromString(fixedId));
        QCOMPARE(fromFile->prompts().at(1).id, QUuid::fromString(fixedId));
        QCOMPARE(f->fileBytes(), twice); // reading writes nothing
        QVERIFY(!QFile::exists(f->locations.settingsFile(own)));

        // With the file gone the store has to look in settings. The import can still run because
        // the read above created no settings file and so left no imported mark.
        QFile::remove(f->locations.fileName);
        f->seed(quorvallent, QStringLiteral("savedPrompts"), QString::fromUtf8(twice));
        auto imported = f->makeStore();
        QCOMPARE(imported->prompts().size(), 2);
        // A sorts before B, so index 0 is the first holder of the id and keeps it; the repeat at
        // index 1 gets a new one.
        QCOMPARE(imported->prompts().at(0).id, QUuid::fromString(fixedId));
        QVERIFY(!imported->prompts().at(1).id.isNull());
        QVERIFY(imported->prompts().at(1).id != QUuid::fromString(fixedId));
    }

    // A missing or malformed id gets a fresh one each time, never written by a read.
    void malformedIds()
    {
        const QByteArray bytes = "[{\"title\":\"A\",\"text\":\"a\"},{\"id\":\"not-a-uuid\",\"title\":\"B\",\"text\":\"b\"},"
                                 "{\"id\":\"{0f6b2c1e-2d3a-4b5c-8d9e-a1b2c3d4e5f6}\",\"title\":\"C\",\"text\":\"c\"},"
                                 "{\"id\":\"0f6b2c1e-2d3a-4b5c-8d9e-a1b2c3d4e5f6\",\"title\":\"D\",\"text\":\"d\"}]";
        f->writeFile(bytes);
        auto store = f->makeStore();
        // A copy of the list, so the ids of the first read can be compared with those after
        // reload().
        const QList<PromptLibraryItem> first = store->prompts();
        QCOMPARE(titles(first), QStringList({"A", "B", "C", "D"}));
        for (const PromptLibraryItem &prompt : first)
            QVERIFY(!prompt.id.isNull());
        QCOMPARE(first.at(3).id, QUuid::fromString(fixedId)); // lower case is read
        store->reload();
        // A has no id, B has one that doesn't parse, and C has braces, which QUuid::fromString
        // would accept. C's new id shows that the store applies a stricter rule than QUuid does.
        QVERIFY(store->prompts().at(0).id != first.at(0).id);
        QVERIFY(store->prompts().at(1).id != first.at(1).id);
        QVERIFY(store->prompts().at(2).id != first.at(2).id); // braces are not the standard form
        QCOMPARE(f->fileBytes(), bytes);
    }

    // Reading an unchanged file gives the list it gave before, announced as
    // every read is; a file changed in place, even to the same size, is read anew.
    void rereadingTheFile()
    {
        const QByteArray first = "[{\"id\":\"0F6B2C1E-2D3A-4B5C-8D9E-A1B2C3D4E5F6\",\"title\":\"b\",\"text\":\"1\"},"
                                 "{\"id\":\"1F6B2C1E-2D3A-4B5C-8D9E-A1B2C3D4E5F6\",\"title\":\"A\",\"text\":\"2\"}]";
        f->writeFile(first);
        auto store = f->makeStore();
        QCOMPARE(titles(store->prompts()), QStringList({"A", "b"}));
        const QList<PromptLibraryItem> before = store->prompts();
        // The spy is attached after the store's first load, so its count starts at zero and covers
        // only the calls made below.
        QSignalSpy changed(store.get(), &PromptLibraryStore::promptsChanged);
        store->reload();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store->prompts(), before);

        QByteArray second = first;
        second.replace("\"text\":\"2\"", "\"text\":\"3\"");
        // Guards the point of this step: with equal sizes, a check for changes by file size alone
        // would miss the edit and keep the old text "2".
        QCOMPARE(second.size(), first.size());
        f->writeFile(second);
        store->reload();
        QCOMPARE(changed.size(), 2);
        // A sorts before b, so the edited text comes first although its prompt is second in the
        // file.
        QCOMPARE(texts(store->prompts()), QStringList({"3", "1"}));

        // A save writes the file; the next read takes it as written.
        store->save({QUuid::createUuid(), QStringLiteral("C"), QStringLiteral("4")});
        store->reload();
        QCOMPARE(titles(store->prompts()), QStringList({"A", "b", "C"}));
        QCOMPARE(f->fileBytes(), Storage::encode(store->prompts()));
    }

    // The file as written: compact, members in order, upper-case ids, "\/".
    void fileBytes()
    {
        auto store = f->makeStore();
        // Parsed from lower case to show that the upper case in the file comes from the writer,
        // not from the input.
        const QUuid id = QUuid::fromString(fixedId.toLower());
        store->save({id, QStringLiteral("A/B \"quoted\""), QStringLiteral("line one\nhttp://x/y\t\u00e9")});
        const QByteArray expected = QByteArray("[{\"id\":\"") + fixedId.toLatin1()
                                    + "\",\"title\":\"A\\/B \\\"quoted\\\"\",\"text\":\"line one\\nhttp:\\/\\/x\\/y\\t"
                                    + QStringLiteral("\u00e9").toUtf8() + "\"}]";
        QCOMPARE(f->fileBytes(), expected);
        QCOMPARE(f->stored(own, Storage::currentKey).toString(), QString::fromUtf8(expected));

        // Any member order and either slash form read back.
        f->writeFile(QByteArray("[ {\"text\" : \"a/b\", \"title\" : \"T\\/U\", \"id\" : \"") + fixedId.toLatin1() + "\"} ]");
        store->reload();
        QCOMPARE(store->prompts(),
                 QList<PromptLibraryItem>({{QUuid::fromString(fixedId), QStringLiteral("T/U"), QStringLiteral("a/b")}}));
    }

    // One comparison for every sort: the user's locale, case ignored, stable.
    void titleOrder()
    {
        auto store = f->makeStore();
        QSignalSpy changed(store.get(), &PromptLibraryStore::promptsChanged);
        // A comparison by code point would put "Émile" after "zeta". By locale it falls between
        // "beta" and "Eve", since m comes before v once the accent is set aside.
        const QStringList order = {"beta", "Alpha", "Eve", "zeta", "Émile", "alpha"};
        QList<QUuid> ids;
        for (const QString &title : order) {
            ids << QUuid::createUuid();
            store->save({ids.last(), title, title + QStringLiteral(" text")});
        }
        QCOMPARE(changed.size(), order.size());
        QCOMPARE(titles(store->prompts()), QStringList({"Alpha", "alpha", "beta", "Émile", "Eve", "zeta"}));
        // A title equal to others goes after them; an edit keeps its place.
        store->save({QUuid::createUuid(), QStringLiteral("ALPHA"), QStringLiteral("third")});
        // ids.at(1) belongs to "Alpha", which was saved before "alpha". Its new title equals the
        // others when case is ignored, so it stays first. Removing and appending it again would
        // give "alpha text", "third", "edited".
        store->save({ids.at(1), QStringLiteral("alpha"), QStringLiteral("edited")});
        QCOMPARE(texts(store->prompts()).mid(0, 3), QStringList({"edited", "alpha text", "third"}));
        // Six first saves plus "ALPHA" make seven; the save with a known id replaced its prompt
        // and added none.
        QCOMPARE(store->prompts().size(), 7);

        // The file order is the same after a reload.
        store->reload();
        QCOMPARE(texts(store->prompts()).mid(0, 3), QStringList({"edited", "alpha text", "third"}));
    }

    // Equal titles keep their order also in lists long enough for a sort
    // to take shortcuts.
    void titleOrderIsStable()
    {
        QList<PromptLibraryItem> prompts;
        const QStringList cycle = {"b", "A", "a", "B", "c"};
        // Each text is the prompt's starting position, so any swap among equal titles shows up in
        // the result. A short list could come out in order even from an unstable sort, hence 40
        // entries.
        for (int i = 0; i < 40; ++i)
            prompts.append({QUuid::createUuid(), cycle.at(i % cycle.size()), QString::number(i)});
        Storage::sortByTitle(prompts);
        // Each title's prompts in the order they had, case ignored.
        QStringList a, b, c;
        for (int i = 0; i < 40; ++i) {
            const QString title = cycle.at(i % cycle.size()).toLower();
            (title == "a" ? a : title == "b" ? b : c).append(QString::number(i));
        }
        QCOMPARE(texts(prompts), a + b + c);
    }

    // An empty array is no library: the settings copy fills it, and the file is restored.
    void emptyArrayFile()
    {
        // With no settings copy yet, there is nothing to fill the library from, so the file must
        // stay exactly as it is.
        f->writeFile("[]");
        auto empty = f->makeStore();
        QVERIFY(empty->prompts().isEmpty());
        QCOMPARE(f->fileBytes(), QByteArray("[]"));
        QVERIFY(f->backups().isEmpty());

        // Written behind the store's back, so only the reload() below can bring it in.
        f->seed(own, Storage::currentKey, QString::fromUtf8(fileOf("Copy", "c")));
        QSignalSpy changed(empty.get(), &PromptLibraryStore::promptsChanged);
        empty->reload();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(titles(empty->prompts()), QStringList{"Copy"});
        QCOMPARE(f->fileBytes(), fileOf("Copy", "c"));
        // "[]" is a valid file, not a damaged one, so replacing it leaves no backup.
        QVERIFY(f->backups().isEmpty());
    }

    // The library file is read more strictly than older settings values. A lone object or one
    // element without text makes the whole file unusable, while the import accepts the first and
    // just skips the second. The byte 0xFF in the first row can't occur in UTF-8.
    void unusableFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("bad bytes") << QByteArray("[{\"id\":\"x\",\"title\":\"\xff\",\"text\":\"t\"}]");
        QTest::newRow("not JSON") << QByteArray("prompts: none");
        QTest::newRow("not an array") << QByteArray("{\"title\":\"A\",\"text\":\"a\"}");
        QTest::newRow("element without text") << QByteArray("[{\"title\":\"A\",\"text\":\"a\"},{\"title\":\"B\"}]");
        QTest::newRow("title not a string") << QByteArray("[{\"title\":1,\"text\":\"a\"}]");
        QTest::newRow("element not an object") << QByteArray("[{\"title\":\"A\",\"text\":\"a\"},\"B\"]");
    }

    // An unusable file is copied aside before the settings copy replaces it;
    // a second copy never overwrites the first.
    void unusableFile()
    {
        QFETCH(QByteArray, bytes);
        f->seed(own, Storage::currentKey, QString::fromUtf8(fileOf("Copy", "c")));
        f->writeFile(bytes);
        auto store = f->makeStore();
        QCOMPARE(titles(store->prompts()), QStringList{"Copy"});
        QCOMPARE(f->fileBytes(), fileOf("Copy", "c"));
        QCOMPARE(f->backups().size(), 1);
        const QString folder = QFileInfo(f->locations.fileName).absolutePath();
        QFile first(folder + QLatin1Char('/') + f->backups().at(0));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), bytes);

        // Different bytes, so this counts as new damage and gets its own backup.
        f->writeFile(bytes + " again");
        store->reload();
        QCOMPARE(f->backups().size(), 2);
        QFile second(folder + QLatin1Char('/') + f->backups().at(1));
        QVERIFY(second.open(QIODevice::ReadOnly));
        // The handle is still at the end from the first readAll(). Rereading after the second
        // backup shows that the first one was not overwritten.
        first.seek(0);
        QCOMPARE(first.readAll(), bytes);
        QCOMPARE(second.readAll(), bytes + " again");
        QCOMPARE(store->lastWriteError(), QString());
    }

    // The same damaged content comes back (a file that could not be replaced,
    // or one damaged the same way again): it is copied aside once, not at
    // every reload.
    void sameDamageIsBackedUpOnce()
    {
        f->seed(own, Storage::currentKey, QString::fromUtf8(fileOf("Copy", "c")));
        f->writeFile("prompts: none");
        auto store = f->makeStore();
        QCOMPARE(f->backups().size(), 1);
        // Each reload puts the good copy back, and the loop then damages the file again in the
        // same way. The store must therefore remember the damage across good writes, not just
        // compare with the last file it saw.
        for (int i = 0; i < 5; ++i) {
            f->writeFile("prompts: none");
            store->reload();
            QCOMPARE(f->fileBytes(), fileOf("Copy", "c"));
        }
        QCOMPARE(f->backups().size(), 1);
        QCOMPARE(store->lastWriteError(), QString());
    }

    // A file that cannot be written is reported, the settings copy is written
    // all the same, and the next good write clears the report.
    void unwritableFolder()
    {
        // A file where the library's folder should be: no one can write there.
        const QString folder = QFileInfo(f->locations.fileName).absolutePath();
        {
            // The inner braces close the file before the store tries to use the path as a folder.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        auto store = f->makeStore();
        QSignalSpy reported(store.get(), &PromptLibraryStore::lastWriteErrorChanged);
        store->save({QUuid::fromString(fixedId), QStringLiteral("Kept"), QStringLiteral("k")});
        // One save gives one signal, although the file write fails and the settings write goes
        // through.
        QCOMPARE(reported.size(), 1);
        QVERIFY(store->lastWriteError().startsWith(QDir::toNativeSeparators(f->locations.fileName) + ": "));
        QCOMPARE(titles(store->prompts()), QStringList{"Kept"}); // the list keeps the change
        QCOMPARE(f->stored(own, Storage::currentKey).toString(), QString::fromUtf8(fileOf("Kept", "k")));

        QVERIFY(QFile::remove(folder));
        // Removing an id no prompt has triggers a write without changing the list, so the file
        // must now hold the prompt whose first write failed.
        store->remove(QUuid::createUuid()); // an unknown id still writes
        QCOMPARE(reported.size(), 2);
        QCOMPARE(store->lastWriteError(), QString());
        QCOMPARE(f->fileBytes(), fileOf("Kept", "k"));
    }

    // Imported once: deleting every prompt leaves the library empty for good,
    // while the library's own settings copy is still read.
    void deleteAllAfterImport()
    {
        const QString legacy = QStringLiteral("[{\"title\":\"One\",\"text\":\"1\"},{\"title\":\"Two\",\"text\":\"2\"}]");
        f->seed(quorvallent, QStringLiteral("quorVallent.savedPromptsJSON"), legacy);
        auto store = f->makeStore();
        QCOMPARE(titles(store->prompts()), QStringList({"One", "Two"}));
        // A separate copy, since each remove() changes the store's own list while the loop runs.
        const QList<PromptLibraryItem> imported = store->prompts();
        for (const PromptLibraryItem &prompt : imported)
            store->remove(prompt.id);
        QVERIFY(store->prompts().isEmpty());
        QCOMPARE(f->fileBytes(), QByteArray("[]"));

        store->reload();
        QVERIFY(store->prompts().isEmpty());
        // A second store starts with no memory of the import, so it stays empty only because the
        // imported mark was saved in settings. The older value is still there and would otherwise
        // come back.
        QVERIFY(f->makeStore()->prompts().isEmpty());
        QCOMPARE(f->stored(quorvallent, QStringLiteral("quorVallent.savedPromptsJSON")).toString(), legacy);

        QFile::remove(f->locations.fileName);
        f->seed(own, Storage::currentKey, QString::fromUtf8(fileOf("Copy", "c")));
        // The imported mark blocks only the older keys; with the file missing, the current key
        // still fills the library.
        QCOMPARE(titles(f->makeStore()->prompts()), QStringList{"Copy"});
    }

    // Deleting an id no prompt has rewrites the file and the copy anyway.
    void deleteUnknownIdWrites()
    {
        auto store = f->makeStore();
        store->save({QUuid::fromString(fixedId), QStringLiteral("A"), QStringLiteral("a")});
        // The file is gone and the copy is stale, so both can only be restored from the list the
        // store holds in memory.
        QVERIFY(QFile::remove(f->locations.fileName));
        f->seed(own, Storage::currentKey, QStringLiteral("stale"));
        QSignalSpy changed(store.get(), &PromptLibraryStore::promptsChanged);
        store->remove(QUuid::createUuid());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f->fileBytes(), fileOf("A", "a"));
        QCOMPARE(f->stored(own, Storage::currentKey).toString(), QString::fromUtf8(fileOf("A", "a")));
    }

    // Nothing anywhere: an empty list, announced, and nothing written.
    void nothingStored()
    {
        auto store = f->makeStore();
        QSignalSpy changed(store.get(), &PromptLibraryStore::promptsChanged);
        store->reload();
        QCOMPARE(changed.size(), 1);
        QVERIFY(store->prompts().isEmpty());
        QVERIFY(!QFile::exists(f->locations.fileName));
        // A missing settings file also shows that no imported mark was written.
        QVERIFY(!QFile::exists(f->locations.settingsFile(own)));
    }

    void matching_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("empty") << "" << QStringList{"Alpha", "Beta", "Gamma"};
        // The search is trimmed first, so blank input filters nothing, just like an empty one.
        QTest::newRow("spaces only") << "  \n " << QStringList{"Alpha", "Beta", "Gamma"};
        QTest::newRow("title, any case") << "ALP" << QStringList{"Alpha"};
        QTest::newRow("text only") << "needle" << QStringList{"Beta", "Gamma"};
        QTest::newRow("surrounding spaces") << "  NEEDLE " << QStringList{"Beta", "Gamma"};
        QTest::newRow("none") << "zebra" << QStringList{};
        // The capitals must match "été" in Gamma's text, which needs Unicode case rules and not
        // just ASCII ones.
        QTest::newRow("accented, any case") << "ÉTÉ" << QStringList{"Gamma"};
    }

    void matching()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, titles);
        const QList<PromptLibraryItem> prompts = {{QUuid::createUuid(), "Alpha", "first"},
                                                  {QUuid::createUuid(), "Beta", "has a Needle"},
                                                  {QUuid::createUuid(), "Gamma", "needle in summer (été)"}};
        // Called on the class with its own list, so no store or file is involved. The expected
        // titles also show that matches keep the order of the input.
        QCOMPARE(::titles(PromptLibraryStore::matching(prompts, search)), titles);
    }
};

// Runs with a QCoreApplication and needs no display. The .moc include after it is required because
// the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestPromptLibraryStore)
#include "tst_PromptLibraryStore.moc"
