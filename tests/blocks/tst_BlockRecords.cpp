/*
 * Checks how raw JSON Block records turn into row values, tints and a painted chip, and how
 * diagram Spaces are decoded, stored and restored. Most checks are tables: a slot ending in _data
 * adds named columns and rows, and Qt Test runs the slot of the same base name once per row.
 * Records enter as JSON text through the two helpers, so wrong types and absent keys are tested
 * along with good input. The class has no fields, and each store test creates its own
 * SettingsTestStore, so the tests can run in any order.
 */
#include "blocks/BlockDiagramSpace.h"
#include "blocks/BlockRow.h"
#include "blocks/BlockSpacesStore.h"
#include "blocks/BlockStatusChip.h"
#include "blocks/BlockStatusStyle.h"
#include "ui/AppTheme.h"

#include "client/SettingsTestStore.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <limits>

namespace {

// The text must be valid JSON, since the result is dereferenced with no fallback; a malformed
// literal trips the assertion in builds that keep Q_ASSERT.
JSONValue record(const QByteArray &json)
{
    const auto value = JSONValue::decode(json);
    Q_ASSERT(value);
    return *value;
}

// Builds the row from decoded JSON instead of setting its members, so the reading of each field's
// type is tested too.
BlockRow row(const QByteArray &json)
{
    return BlockRow::fromRecord(record(json));
}

} // namespace

// Block records as the screens read them, the Space record and the local Spaces store.
class TestBlockRecords : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives one record and the expected result of every accessor, streamed in column
    // order. The parent column needs a marker for "none" because a null QString compares equal to
    // an empty one, which would hide the difference between no parent and an empty parent id.
    void accessors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("level");
        QTest::addColumn<QString>("parent"); // "-" for none
        QTest::addColumn<QStringList>("dependencies");

        // Expected for the level 1e300. Casting a double that far out of range to qint64 is
        // undefined in C++, so the row demands a clamp to the maximum.
        const qint64 largest = std::numeric_limits<qint64>::max();
        QTest::newRow("only an id") << QByteArray(R"({"block_id":"b1"})") << "Untitled Block" << "Untitled Block"
                                    << "planned" << "Planned" << qint64(0) << "-" << QStringList();
        // Eligibility changes the label only: status() still says "planned" while the label
        // becomes "Ready".
        QTest::newRow("eligible true") << QByteArray(R"({"block_id":"b1","eligible":true})") << "Untitled Block"
                                       << "Untitled Block" << "planned" << "Ready" << qint64(0) << "-" << QStringList();
        // Only a JSON boolean counts as eligible; the text "true" leaves the label at "Planned".
        QTest::newRow("eligible as text") << QByteArray(R"({"block_id":"b1","eligible":"true"})") << "Untitled Block"
                                          << "Untitled Block" << "planned" << "Planned" << qint64(0) << "-"
                                          << QStringList();
        // The title is the first line that is not empty. Split at line feeds, this scope gives "",
        // "", "Fix login" and "then deploy", so the third piece wins, while scope() keeps the
        // whole text.
        QTest::newRow("title after blank lines")
            << QByteArray(R"({"block_id":"b1","scope":"\n\nFix login\nthen deploy"})") << "\n\nFix login\nthen deploy"
            << "Fix login" << "planned" << "Planned" << qint64(0) << "-" << QStringList();
        // An empty scope is not the same as an absent one: scope() stays empty and the title falls
        // back on the id, not on "Untitled Block".
        QTest::newRow("empty scope gives the id") << QByteArray(R"({"block_id":"b1","scope":""})") << "" << "b1"
                                                  << "planned" << "Planned" << qint64(0) << "-" << QStringList();
        // Both pieces around the line feed are empty, so no line can be picked. The scope itself
        // is not empty, so it is used whole and the id is not needed.
        QTest::newRow("a lone line feed is its own title") << QByteArray(R"({"block_id":"b1","scope":"\n"})") << "\n"
                                                           << "\n" << "planned" << "Planned" << qint64(0) << "-"
                                                           << QStringList();
        // A plain split at every line feed would give "One\r". Here CR LF holds its two lines
        // together, and the first split comes at the lone line feed before "Three".
        QTest::newRow("CR LF is no split point") << QByteArray(R"({"block_id":"b","scope":"One\r\nTwo\nThree"})")
                                                 << "One\r\nTwo\nThree" << "One\r\nTwo" << "planned" << "Planned"
                                                 << qint64(0) << "-" << QStringList();
        // Lines are neither trimmed nor skipped for being blank; only a line of length zero is
        // passed over.
        QTest::newRow("blanks are kept") << QByteArray(R"({"block_id":"b","scope":"   \nx"})") << "   \nx" << "   "
                                         << "planned" << "Planned" << qint64(0) << "-" << QStringList();
        // The number is not turned into the text "5"; a scope of the wrong type reads as absent.
        QTest::newRow("scope of another type") << QByteArray(R"({"block_id":"b","scope":5})") << "Untitled Block"
                                               << "Untitled Block" << "planned" << "Planned" << qint64(0) << "-"
                                               << QStringList();
        // 2.7 is cut to 2, and as layout_level holds a number the 5 in level is never used.
        QTest::newRow("layout level wins, truncated") << QByteArray(R"({"block_id":"b","layout_level":2.7,"level":5})")
                                                      << "Untitled Block" << "Untitled Block" << "planned" << "Planned"
                                                      << qint64(2) << "-" << QStringList();
        // Cutting goes toward zero, so -2.9 gives -2 where rounding down would give -3. Negative
        // levels are not raised to 0.
        QTest::newRow("negative level") << QByteArray(R"({"block_id":"b","layout_level":-2.9})") << "Untitled Block"
                                        << "Untitled Block" << "planned" << "Planned" << qint64(-2) << "-"
                                        << QStringList();
        // A layout_level that is present but not a number must not hide level, so this row and the
        // next both give 5.
        QTest::newRow("null layout level") << QByteArray(R"({"block_id":"b","layout_level":null,"level":5})")
                                           << "Untitled Block" << "Untitled Block" << "planned" << "Planned"
                                           << qint64(5) << "-" << QStringList();
        QTest::newRow("text layout level") << QByteArray(R"({"block_id":"b","layout_level":"1","level":5})")
                                           << "Untitled Block" << "Untitled Block" << "planned" << "Planned"
                                           << qint64(5) << "-" << QStringList();
        QTest::newRow("huge level") << QByteArray(R"({"block_id":"b","layout_level":1e300})") << "Untitled Block"
                                    << "Untitled Block" << "planned" << "Planned" << largest << "-" << QStringList();
        // Entries that are not strings are dropped one by one and the rest keep their order, so
        // one bad entry does not empty the list.
        QTest::newRow("prerequisites: strings only")
            << QByteArray(R"({"block_id":"b","dependency_block_ids":["x",1,null,"y"],"parent_block_id":"p"})")
            << "Untitled Block" << "Untitled Block" << "planned" << "Planned" << qint64(0) << "p"
            << QStringList{"x", "y"};
        // A bare string is not wrapped into a list of one.
        QTest::newRow("prerequisites not a list") << QByteArray(R"({"block_id":"b","dependency_block_ids":"x"})")
                                                  << "Untitled Block" << "Untitled Block" << "planned" << "Planned"
                                                  << qint64(0) << "-" << QStringList();
        QTest::newRow("parent of another type") << QByteArray(R"({"block_id":"b","parent_block_id":7})")
                                                << "Untitled Block" << "Untitled Block" << "planned" << "Planned"
                                                << qint64(0) << "-" << QStringList();
        // The status is passed on as received, but "Completed" does not match the known word
        // "completed". The label is then chosen by eligibility, which gives "Ready".
        QTest::newRow("status words are case-sensitive")
            << QByteArray(R"({"block_id":"b","status":"Completed","eligible":true})") << "Untitled Block"
            << "Untitled Block" << "Completed" << "Ready" << qint64(0) << "-" << QStringList();
        QTest::newRow("unknown status") << QByteArray(R"({"block_id":"b","status":"waiting"})") << "Untitled Block"
                                        << "Untitled Block" << "waiting" << "Planned" << qint64(0) << "-"
                                        << QStringList();
        // For these five words the label follows the status even though eligible is true. The
        // first pair is spelled out because it fixes the element type, which the bare braces after
        // it cannot do.
        for (const auto &[word, label] : {std::pair{"completed", "Completed"}, {"active", "Active"},
                                          {"blocked", "Blocked"}, {"stale", "Stale"},
                                          {"disconnected", "Disconnected"}}) {
            // The raw literal ends inside the status string, so the word and the closing quote and
            // brace are appended to complete the JSON.
            QTest::newRow(word) << (QByteArray(R"({"block_id":"b","eligible":true,"status":")") + word + "\"}")
                                << "Untitled Block" << "Untitled Block" << word << label << qint64(0) << "-"
                                << QStringList();
        }
        // Valid JSON that holds no object yields the same defaults as a record with only an id.
        QTest::newRow("not an object") << QByteArray("[1]") << "Untitled Block" << "Untitled Block" << "planned"
                                       << "Planned" << qint64(0) << "-" << QStringList();
    }

    void accessors()
    {
        // QTEST needs the accessor's type to equal the column's. The parent is an optional and its
        // column a QString, so that one is fetched and converted by hand.
        QFETCH(QByteArray, json);
        const BlockRow block = row(json);
        QTEST(block.scope(), "scope");
        QTEST(block.title(), "title");
        QTEST(block.status(), "status");
        QTEST(block.statusLabel(), "label");
        QTEST(block.level(), "level");
        QFETCH(QString, parent);
        QCOMPARE(block.parentID(), parent == "-" ? std::nullopt : std::optional<QString>(parent));
        QTEST(block.dependencyIDs(), "dependencies");
    }

    // A block_id that is an empty string still counts as an id. One of another type does not, and
    // the row then gets a made-up id that differs each time the record is read.
    void identity()
    {
        QCOMPARE(row(R"({"block_id":""})").id, QString());
        QVERIFY(row(R"({"block_id":""})").hasBlockID());
        // The empty scope makes title() fall back on the id, which lets a later check show that
        // the made-up id stays the same within one row.
        const JSONValue anonymous = record(R"({"block_id":7,"scope":""})");
        const BlockRow first = BlockRow::fromRecord(anonymous);
        const BlockRow second = BlockRow::fromRecord(anonymous);
        QVERIFY(!first.hasBlockID());
        QVERIFY(!first.id.isEmpty());
        // Rows from two readings of the same record cannot be matched by id when the record has
        // none.
        QVERIFY(first.id != second.id);
        QCOMPARE(first.title(), first.id); // the same row keeps its id
        QCOMPARE(first.value, anonymous);
    }

    // The five known words fix the tint whatever the eligibility. For "planned" and for words not
    // known, eligibility decides between the ready and the muted colour.
    void tints_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<QColor>("tint");

        // QColor compares its 16-bit channels, so the expected colours are built from fractions.
        // 0.62 of 255 is 158.1, and a colour written with 158 would not be equal.
        const QColor green = QColor::fromRgbF(0.2f, 0.62f, 0.4f);
        const QColor orange = QColor::fromRgbF(0.86f, 0.52f, 0.14f);
        const QColor purple = QColor::fromRgbF(0.55f, 0.4f, 0.8f);
        const QColor muted = AppTheme::tertiaryText();
        const QColor ready = AppTheme::withOpacity(AppTheme::accent(), 0.7);
        QTest::newRow("completed, not eligible") << "completed" << false << green;
        QTest::newRow("active, not eligible") << "active" << false << AppTheme::accent();
        QTest::newRow("blocked, not eligible") << "blocked" << false << orange;
        QTest::newRow("stale, eligible") << "stale" << true << purple;
        QTest::newRow("disconnected, eligible") << "disconnected" << true << muted;
        QTest::newRow("planned, not eligible") << "planned" << false << muted;
        QTest::newRow("planned, eligible") << "planned" << true << ready;
        // The capital letter makes this an unknown word, so it gets the ready tint and, in the
        // next row, the muted one, but not green.
        QTest::newRow("Completed, eligible") << "Completed" << true << ready;
        QTest::newRow("Completed, not eligible") << "Completed" << false << muted;
    }

    void tints()
    {
        QFETCH(QString, status);
        QFETCH(bool, eligible);
        QTEST(BlockStatusStyle::tint(status, eligible), "tint");
    }

    void chipDrawsLabelOnItsTint()
    {
        const QColor tint = BlockStatusStyle::tint(QStringLiteral("completed"), false);
        BlockStatusChip chip(QStringLiteral("Completed"), tint);
        // The chip is in no layout, so it is given its preferred size by hand before its geometry
        // is measured and painted.
        chip.resize(chip.sizeHint());
        QVERIFY(chip.width() > 2 * BlockStatusChip::paddingH + BlockStatusChip::dotSize);
        QCOMPARE(chip.backgroundColor(), AppTheme::withOpacity(tint, 0.11));
        QCOMPARE(chip.accessibleName(), QStringLiteral("Completed"));
        const QImage image = chip.grab().toImage();
        // The dot's centre is drawn in the tint itself.
        const QPoint dot(BlockStatusChip::paddingH + BlockStatusChip::dotSize / 2, chip.height() / 2);
        // Compared as 8-bit values: the image may hold less precision than the tint's 16-bit
        // channels, so comparing the QColor objects could fail on rounding alone.
        QCOMPARE(image.pixelColor(dot).rgb(), tint.rgb());
        const int before = chip.sizeHint().width();
        chip.setLabel(QStringLiteral("Disconnected"));
        // The chip is not resized in between, so the new label must change the size hint by
        // itself.
        QVERIFY(chip.sizeHint().width() > before);
    }

    // ---- Spaces ----

    void spaceDecodingIsStrict_data()
    {
        // A Space is refused as a whole when a key is absent or has the wrong type; nothing is
        // repaired or filled in.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("complete") << QByteArray(R"({"id":"a","name":"A","blockIDs":["x"],"positions":{"x":[1,2.5]}})")
                                  << true;
        // An offset with one number instead of two still decodes, and the round trip in the test
        // requires that it comes back with one.
        QTest::newRow("short offsets are kept") << QByteArray(R"({"id":"a","name":"A","blockIDs":[],"positions":{"x":[1]}})")
                                                << true;
        QTest::newRow("no positions") << QByteArray(R"({"id":"a","name":"A","blockIDs":[]})") << false;
        QTest::newRow("null name") << QByteArray(R"({"id":"a","name":null,"blockIDs":[],"positions":{}})") << false;
        QTest::newRow("number in ids") << QByteArray(R"({"id":"a","name":"A","blockIDs":[1],"positions":{}})") << false;
        QTest::newRow("text offset") << QByteArray(R"({"id":"a","name":"A","blockIDs":[],"positions":{"x":["1"]}})")
                                     << false;
        QTest::newRow("id of another type") << QByteArray(R"({"id":1,"name":"A","blockIDs":[],"positions":{}})") << false;
    }

    void spaceDecodingIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto space = BlockDiagramSpace::fromJSON(record(json));
        QCOMPARE(space.has_value(), decodes);
        // Only a decoded Space can be written back. Encoding and decoding it again must give an
        // equal one, so toJSON() may not drop or pad anything.
        if (space)
            QCOMPARE(BlockDiagramSpace::fromJSON(space->toJSON()), space);
        // One bad Space fails its whole list.
        const auto list = BlockDiagramSpace::listFromJSON(
            JSONValue(JSONValue::Array{BlockDiagramSpace::main().toJSON(), record(json)}));
        // The first entry, main(), is valid, so the result hangs on the second. A decoder that
        // merely skipped bad entries would still return a list and fail the false rows.
        QCOMPARE(list.has_value(), decodes);
    }

    void storeRestores_data()
    {
        // With nothing usable stored, the result is one Space "main", selected, with the import
        // flag true. The rows separate input that leads to this reset from input that is only
        // corrected.
        QTest::addColumn<QByteArray>("stored"); // empty: nothing stored
        QTest::addColumn<QStringList>("spaceIDs");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("needsImport");

        const QByteArray a = R"({"id":"a","name":"A","blockIDs":[],"positions":{}})";
        const QByteArray b = R"({"id":"b","name":"B","blockIDs":[],"positions":{}})";
        QTest::newRow("nothing stored") << QByteArray() << QStringList{"main"} << "main" << true;
        QTest::newRow("not JSON") << QByteArray("{") << QStringList{"main"} << "main" << true;
        // An empty list discards the fields beside it too: the stored selection "a" and the false
        // flag are both replaced.
        QTest::newRow("empty list, flag false")
            << QByteArray(R"({"spaces":[],"selectedSpaceID":"a","needsLegacyImport":false})") << QStringList{"main"}
            << "main" << true;
        QTest::newRow("stored selection") << QByteArray("{\"spaces\":[" + a + "," + b
                                                        + "],\"selectedSpaceID\":\"b\",\"needsLegacyImport\":false}")
                                          << QStringList{"a", "b"} << "b" << false;
        // "zz" names no stored Space, so the first one, "a", is selected. The flag stays false,
        // which shows a correction and not a reset.
        QTest::newRow("unknown selection picks the first")
            << QByteArray("{\"spaces\":[" + a + "," + b + "],\"selectedSpaceID\":\"zz\",\"needsLegacyImport\":false}")
            << QStringList{"a", "b"} << "a" << false;
        QTest::newRow("no selection key") << QByteArray("{\"spaces\":[" + b + "],\"needsLegacyImport\":true}")
                                          << QStringList{"b"} << "b" << true;
        // Unlike the selection, the import flag is required: without it even the valid Space b is
        // dropped.
        QTest::newRow("no import flag") << QByteArray("{\"spaces\":[" + b + "],\"selectedSpaceID\":\"b\"}")
                                        << QStringList{"main"} << "main" << true;
        // The strict decoding of a Space reaches up to the store, so one Space without positions
        // resets everything.
        QTest::newRow("a Space without positions")
            << QByteArray(R"({"spaces":[{"id":"a","name":"A","blockIDs":[]}],"needsLegacyImport":false})")
            << QStringList{"main"} << "main" << true;
    }

    void storeRestores()
    {
        QFETCH(QByteArray, stored);
        SettingsTestStore store;
        // An empty column leaves the key unset, which is a different case from storing an empty
        // value.
        if (!stored.isEmpty())
            store.settings()->setValue(BlockSpacesStore::spacesKey(QStringLiteral("team")), stored);
        // Two steps: read() gives the stored value if there is a valid one, and from() turns
        // either outcome into a state with at least one Space.
        const RestoredSpaces restored =
            RestoredSpaces::from(BlockSpacesStore::read(store.settings(), QStringLiteral("team")));
        QStringList ids;
        for (const BlockDiagramSpace &space : restored.spaces)
            ids.append(space.id);
        QTEST(ids, "spaceIDs");
        QTEST(restored.selectedSpaceID, "selected");
        QTEST(restored.needsLegacyImport, "needsImport");
    }

    void storeRoundTripsThroughTheSettingsFile()
    {
        SettingsTestStore store;
        // Holds a negative and a fractional number and the one-number offset of "y", so the
        // comparison below would show any rounding or padding.
        const BlockSpacesStore written{
            {BlockDiagramSpace::main(), {"S", "Ideas", {"x", "y"}, {{"x", {1.5, -2}}, {"y", {3}}}}}, "S", false};
        // QSettings treats a slash in a key as a group separator, so an id with a slash tests how
        // the key is built.
        BlockSpacesStore::write(store.settings(), QStringLiteral("a/b"), written);
        QSettings reread(store.path(), QSettings::IniFormat);
        // QSettings delays its writing, so sync() pushes the changes out to the file before they
        // are read through the second object.
        store.settings()->sync();
        const auto read = BlockSpacesStore::read(&reread, QStringLiteral("a/b"));
        QVERIFY(read);
        QCOMPARE(read->spaces, written.spaces);
        QCOMPARE(read->selectedSpaceID, written.selectedSpaceID);
        QCOMPARE(read->needsLegacyImport, false);
        // Storing under "a/b" must not make anything readable under "a".
        QVERIFY(!BlockSpacesStore::read(&reread, QStringLiteral("a")));
    }

    void legacyOffsets()
    {
        SettingsTestStore store;
        QSettings *settings = store.settings();
        QVERIFY(!BlockSpacesStore::readLegacyOffsets(settings, QStringLiteral("main")));
        settings->setValue(BlockSpacesStore::legacyOffsetsKey(QStringLiteral("main")), QByteArray("{\"a\":[9,9],\"b\":[3,4],\"c\":[1]}"));
        const auto legacy = BlockSpacesStore::readLegacyOffsets(settings, QStringLiteral("main"));
        QVERIFY(legacy);
        // The Space's own offsets win; legacy ones fill in the rest, short ones included.
        const BlockDiagramSpace::Positions merged =
            BlockSpacesStore::mergeLegacy({{"a", {1, 2}}}, *legacy);
        // "a" is in both sets and keeps its own 1, 2 over the legacy 9, 9; "b" and "c" exist only
        // in the legacy set.
        QCOMPARE(merged, (BlockDiagramSpace::Positions{{"a", {1, 2}}, {"b", {3, 4}}, {"c", {1}}}));
        // Overwrites the same key with valid JSON of the wrong shape, which must read as nothing
        // stored.
        settings->setValue(BlockSpacesStore::legacyOffsetsKey(QStringLiteral("main")), QByteArray("{\"a\":\"x\"}"));
        QVERIFY(!BlockSpacesStore::readLegacyOffsets(settings, QStringLiteral("main")));
    }
};

// The generated main() creates the application object that the chip, a widget, cannot do without.
// The .moc include must stay below, because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBlockRecords)
#include "tst_BlockRecords.moc"
