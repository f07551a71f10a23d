// JSON decode and encode: JSONValue against QJsonDocument on four documents
// shaped like what the backend sends.

#include "client/JSONValue.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Words of many scripts, with combining marks, emoji and their sequences.
const char *const words[] = {
    "the", "memory", "engine", "stores", "notes", "and", "answers", "quickly", "résumé", "naïve", "Größe",
    "façade", "Ελληνικά", "λόγος", "Привет", "память", "مرحبا", "ذاكرة", "שלום", "זיכרון", "नमस्ते", "स्मृति",
    "สวัสดี", "ความจำ", "こんにちは", "記憶", "你好", "记忆", "안녕하세요", "기억", "Tiếng Việt", "ǅemal",
    "e\u0301te\u0301", "😀", "👩‍💻", "👍🏽", "🇩🇪", "🧠", "∑∫√", "“quoted”", "tab\there", "line\nbreak",
    "back\\slash", "\"quote\"", "𝔘𝔫𝔦𝔠𝔬𝔡𝔢", "ﬁ", "Ꭰ", "ᚠᛇᚻ", "ⴰⵣⵓⵍ",
};

// Draws count entries from words, repeats allowed, and joins them with single spaces; a count of 0
// gives an empty string. Some entries hold a space, tab or line break themselves, so the text can
// split into more pieces than count.
QString sentence(QRandomGenerator &random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
    }
    return text;
}

// The upper bound of bounded is exclusive: months run 1 to 12 and days 1 to 28, so the date exists
// in every month, February included. Each field is padded with zeros, so 7 becomes 07 and the
// length is constant.
QString timestamp(QRandomGenerator &random)
{
    return QStringLiteral("2026-%1-%2T%3:%4:%5.%6Z")
        .arg(random.bounded(1, 13), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(1, 29), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(1000000), 6, 10, QLatin1Char('0'));
}

// Gives 8, 4 and 16 hexadecimal digits with two hyphens, 30 characters in all. The widths fit 32,
// 16 and 64 bits, so small values are padded and none overflows its field. The digits come out in
// lower case until toUpper.
QString identifier(QRandomGenerator &random)
{
    return QStringLiteral("%1-%2-%3")
        .arg(random.generate(), 8, 16, QLatin1Char('0'))
        .arg(random.bounded(0x10000), 4, 16, QLatin1Char('0'))
        .arg(random.generate64(), 16, 16, QLatin1Char('0'))
        .toUpper();
}

QJsonDocument chatSession()
{
    // The fixed seed gives the same document on every run, which keeps results comparable. Adding,
    // removing or reordering a draw changes everything generated after it.
    QRandomGenerator random(1);
    QJsonArray messages;
    qsizetype approximate = 0;
    for (int i = 0; approximate < 1'000'000; ++i) {
        // Braced initializers are evaluated left to right, so the draws have a defined order.
        // Duration is a whole number divided by 1000, from 0 to 99.999, which puts fractions among
        // the numbers to parse.
        QJsonObject message{{"id", identifier(random)},
                            {"role", i % 2 ? "assistant" : "user"},
                            {"content", sentence(random, random.bounded(5, 160))},
                            {"created_at", timestamp(random)},
                            {"metrics", QJsonObject{{"tokens", random.bounded(10, 4000)},
                                                    {"duration", random.bounded(100000) / 1000.0},
                                                    {"cached", random.bounded(2) == 1}}}};
        // True for i = 1, 6, 11 and so on, so these deeper nested messages fall on both roles.
        if (i % 5 == 1) {
            message.insert("tool_calls",
                           QJsonArray{QJsonObject{{"name", "search_memories"},
                                                  {"arguments", QJsonObject{{"query", sentence(random, 4)},
                                                                            {"limit", 10}}},
                                                  {"result", sentence(random, 30)}}});
        }
        // Measured after tool_calls is inserted so that it counts. The sum leaves out the commas
        // and the outer object, and the limit is tested before each message, so the text ends
        // somewhat above 1,000,000 bytes.
        approximate += QJsonDocument(message).toJson(QJsonDocument::Compact).size();
        messages.append(message);
    }
    return QJsonDocument(QJsonObject{{"id", identifier(random)},
                                     {"title", sentence(random, 6)},
                                     {"group_id", "main"},
                                     {"created_at", timestamp(random)},
                                     {"messages", messages}});
}

QJsonDocument chatsList()
{
    // A seed of its own keeps this list independent of the draws chatSession makes.
    QRandomGenerator random(2);
    QJsonArray chats;
    qsizetype approximate = 0;
    while (approximate < 1'000'000) {
        const QJsonObject chat{{"id", identifier(random)},
                               {"title", sentence(random, random.bounded(2, 9))},
                               {"created_at", timestamp(random)},
                               {"updated_at", timestamp(random)},
                               {"message_count", random.bounded(200)},
                               {"pinned", random.bounded(10) == 0},
                               {"group_id", "main"},
                               {"model", QJsonValue::Null}};
        approximate += QJsonDocument(chat).toJson(QJsonDocument::Compact).size();
        chats.append(chat);
    }
    return QJsonDocument(chats);
}

QJsonDocument tinyObjects()
{
    QJsonArray objects;
    // No randomness: the tags repeat after t96, so i = 97 gives t0 again. With so little text in
    // each object, the cost lies mainly in building many small containers.
    for (int i = 0; i < 100'000; ++i)
        objects.append(QJsonObject{{"id", i}, {"tag", QStringLiteral("t%1").arg(i % 97)}});
    return QJsonDocument(objects);
}

// Every character outside ASCII written as a \u escape (surrogate pairs beyond
// the Basic Multilingual Plane), as Python's json module writes by default.
QByteArray escaped(const QByteArray &utf8)
{
    QByteArray out;
    // Only an estimate: a two-byte é grows to six bytes and a four-byte emoji to twelve, so the
    // array may still have to grow.
    out.reserve(utf8.size() * 2);
    const QString text = QString::fromUtf8(utf8);
    for (QChar c : text) {
        // ASCII can be copied unchanged because the input is already JSON, with its quotes,
        // backslashes and control characters escaped.
        if (c.unicode() < 0x80)
            out.append(char(c.unicode()));
        else
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

// Rebuilds a Qt value as a JSONValue by recursion, one call per nested value, so that measure can
// compare the two parsers' results with one equality test.
JSONValue fromQt(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return JSONValue(value.toBool());
    // Qt reports whole numbers as Double too, so 42 arrives here as 42.0. The comparison in
    // measure therefore relies on that being equal to what decode makes of 42.
    case QJsonValue::Double:
        return JSONValue(value.toDouble());
    case QJsonValue::String:
        return JSONValue(value.toString());
    case QJsonValue::Array: {
        JSONValue::Array elements;
        for (const QJsonValue &element : value.toArray())
            elements.append(fromQt(element));
        return JSONValue(std::move(elements));
    }
    case QJsonValue::Object: {
        // Held in a variable so that begin and end refer to the same object; two separate toObject
        // calls would give unrelated iterators.
        const QJsonObject object = value.toObject();
        JSONValue::Object members;
        for (auto it = object.begin(); it != object.end(); ++it)
            members.insert(it.key(), fromQt(it.value()));
        return JSONValue(std::move(members));
    }
    // Reached by null, such as the model of each listed chat.
    default:
        return JSONValue();
    }
}

JSONValue fromQt(const QJsonDocument &document)
{
    return document.isArray() ? fromQt(QJsonValue(document.array())) : fromQt(QJsonValue(document.object()));
}

bool measure(const QString &name, const QByteArray &text)
{
    const QJsonDocument reference = QJsonDocument::fromJson(text);
    const std::optional<JSONValue> ours = JSONValue::decode(text);
    // The order matters: ours is tested before it is dereferenced, and a null document is ruled
    // out before fromQt, which would turn it into an empty object.
    if (!ours || reference.isNull() || *ours != fromQt(reference)) {
        std::fprintf(stderr, "%s: the two parsers disagree\n", qPrintable(name));
        return false;
    }
    const QByteArray encoded = ours->compact();
    // Compares values, not bytes. A failed decode gives an empty optional, which differs from the
    // filled ours and so is caught as well.
    if (JSONValue::decode(encoded) != ours) {
        std::fprintf(stderr, "%s: the encoded text does not read back equal\n", qPrintable(name));
        return false;
    }

    const int rounds = 15;
    // The results come back in the order of the two lambdas, ours first. Each value is local to
    // its lambda, so freeing it is part of the work on both sides.
    const auto [decode, decodeReference] = Bench::fastestSideBySide(
        rounds,
        [&] {
            const auto value = JSONValue::decode(text);
            Bench::keep(&value);
        },
        [&] {
            const QJsonDocument value = QJsonDocument::fromJson(text);
            Bench::keep(&value);
        });
    // The ratio is our time over Qt's, so below 1 means ours is faster: 4 ms against 5 ms gives
    // 0.8.
    Bench::row(QStringLiteral("JSON decode"), name, Bench::megabytesPerSecond(text.size(), decode),
               Bench::megabytesPerSecond(text.size(), decodeReference) + QStringLiteral(" (QJsonDocument)"),
               decode / decodeReference, 0.8);

    // Both sides start from values parsed earlier, so no decoding enters these times.
    const auto [encode, encodeReference] = Bench::fastestSideBySide(
        rounds,
        [&] {
            const QByteArray out = ours->compact();
            Bench::keep(&out);
        },
        [&] {
            const QByteArray out = reference.toJson(QJsonDocument::Compact);
            Bench::keep(&out);
        });
    // Both speeds use the size of our encoded text, so they differ only by time. The input size
    // would not fit, as escapes can make the input longer than the output.
    Bench::row(QStringLiteral("JSON encode"), name, Bench::megabytesPerSecond(encoded.size(), encode),
               Bench::megabytesPerSecond(encoded.size(), encodeReference) + QStringLiteral(" (QJsonDocument)"),
               encode / encodeReference, 1.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray session = chatSession().toJson(QJsonDocument::Compact);
    const QByteArray list = chatsList().toJson(QJsonDocument::Compact);
    const QByteArray tiny = tinyObjects().toJson(QJsonDocument::Compact);
    // Integer division rounds down: 1,000,500 bytes shows as 977 KB.
    const auto size = [](const QByteArray &text) { return QStringLiteral(" (%1 KB)").arg(text.size() / 1024); };
    bool ok = measure(QStringLiteral("chat session") + size(session), session);
    const QByteArray escapedSession = escaped(session);
    // The call stands left of && so that this document is still measured after an earlier one
    // failed; ok stays false once it is false.
    ok = measure(QStringLiteral("chat session, \\u escapes") + size(escapedSession), escapedSession) && ok;
    ok = measure(QStringLiteral("chats list") + size(list), list) && ok;
    ok = measure(QStringLiteral("100,000 tiny objects") + size(tiny), tiny) && ok;
    return ok ? 0 : 1;
}
