/*
 * Checks how JSONValue reads, converts, writes, compares and hashes JSON, mostly with tables: a
 * slot ending in _data fills the rows and the slot of the same name runs once per row. Three rules
 * run through the file: types are not converted into one another, texts in different Unicode forms
 * count as one text, and a non-finite number can be held but not written. Expected values are
 * either built in code or read by decoded(), which ends the program on bad input, so the tests of
 * decode() itself call it directly. The equality checks matter to the rest, since most other tests
 * compare through operator==.
 */
#include "client/JSONValue.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

// QFETCH and addColumn pass values through QVariant, so both column types have to be registered.
Q_DECLARE_METATYPE(JSONValue)
Q_DECLARE_METATYPE(JSONValue::Type)

// Failure messages show the value as compact JSON.
char *toString(const JSONValue &value)
{
    // QCOMPARE finds this overload through the namespace of its argument. JSONValue is global, so
    // the function must stay outside the unnamed namespace below.
    QByteArray text;
    // compact() throws for a value that cannot be encoded. Letting that escape would replace the
    // failed comparison's message with an unrelated exception.
    try {
        text = value.compact();
    } catch (const JSONEncodingError &) {
        text = "<non-finite number>";
    }
    // QtTest releases the text with delete[], which is what qstrdup allocates for.
    return qstrdup(text.constData());
}

namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// Differs from every number, itself included, so a test must not compare against it to recognise
// it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// Not representable as a double: the nearest one is 2^63, one more than this.
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// This and the next constant are the same text in two spellings, one UTF-16 unit against two.
// Tests use the pair wherever canonical equivalence matters.
const QString eAcute = QStringLiteral("\u00e9");       // precomposed
const QString eCombining = QStringLiteral("e\u0301");  // e + combining acute
const QString ellipsis = QStringLiteral("\u2026");

// For input that has to be valid. It is also called while tables are being filled, where a failed
// check would not stop the row from being built, so bad text ends the whole program with the
// decoder's message.
JSONValue decoded(QByteArrayView text)
{
    QString error;
    auto value = JSONValue::decode(text, &error);
    if (!value)
        qFatal("test document does not decode: %s", qPrintable(error));
    return *value;
}

// Builds the tail that a capped text gets, where left counts the characters cut off, not those
// kept. Five characters capped at 4 end in note(1).
QString note(qsizetype left)
{
    return QStringLiteral("\n") + ellipsis + QStringLiteral(" (%1 more characters truncated in view)").arg(left);
}

} // namespace

class TestJSONValue : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void decodeFailures_data();
    void decodeFailures();
    void nestingLimit();

    void accessorsNeverConvert_data();
    void accessorsNeverConvert();
    void subscript();

    void toInt_data();
    void toInt();

    void pretty_data();
    void pretty();
    void prettyCapped_data();
    void prettyCapped();
    void capped_data();
    void capped();

    void compact_data();
    void compact();
    void nonFiniteCannotBeEncoded_data();
    void nonFiniteCannotBeEncoded();
    void keysMeetingAsReplacementCharacters_data();
    void keysMeetingAsReplacementCharacters();
    void numbersRoundTrip_data();
    void numbersRoundTrip();

    void equality_data();
    void equality();
    void equivalentKeysAreOneKey_data();
    void equivalentKeysAreOneKey();
    void notANumberEqualsNothing();
    void hashSetMergesEqualValues();

    void documentsRoundTrip_data();
    void documentsRoundTrip();
};

// ---- Decoding ---------------------------------------------------------------

void TestJSONValue::decode_data()
{
    // The type is a column of its own so that a mix-up such as 1 read as true is reported as a
    // wrong type and not just as a wrong value.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<JSONValue>("expected");
    QTest::addColumn<JSONValue::Type>("type");

    QTest::newRow("one is a number") << QByteArray("1") << JSONValue(1) << JSONValue::Type::Number;
    QTest::newRow("zero is a number") << QByteArray("0") << JSONValue(0) << JSONValue::Type::Number;
    QTest::newRow("true") << QByteArray("true") << JSONValue(true) << JSONValue::Type::Bool;
    QTest::newRow("false") << QByteArray("false") << JSONValue(false) << JSONValue::Type::Bool;
    QTest::newRow("null") << QByteArray("null") << JSONValue() << JSONValue::Type::Null;
    QTest::newRow("numeral string") << QByteArray("\"1\"") << JSONValue("1") << JSONValue::Type::String;
    QTest::newRow("empty object") << QByteArray("{}") << JSONValue(Object{}) << JSONValue::Type::Object;
    QTest::newRow("empty array") << QByteArray("[]") << JSONValue(Array{}) << JSONValue::Type::Array;
    QTest::newRow("surrounding whitespace") << QByteArray(" \t\r\n 42 \n") << JSONValue(42) << JSONValue::Type::Number;
    QTest::newRow("negative fraction") << QByteArray("-12.25") << JSONValue(-12.25) << JSONValue::Type::Number;
    QTest::newRow("exponent") << QByteArray("1.5e2") << JSONValue(150) << JSONValue::Type::Number;
    QTest::newRow("upper exponent, negative") << QByteArray("25E-2") << JSONValue(0.25) << JSONValue::Type::Number;
    QTest::newRow("exponent with plus") << QByteArray("1e+3") << JSONValue(1000) << JSONValue::Type::Number;
    // Doubles near 2^53 are 2 apart, so 9007199254740993 lies halfway between two of them and
    // rounds to the even one, 9007199254740992. The loss is accepted, not reported.
    QTest::newRow("2^53 + 1 becomes 2^53") << QByteArray("9007199254740993") << JSONValue(9007199254740992.0)
                                          << JSONValue::Type::Number;
    QTest::newRow("smallest subnormal") << QByteArray("5e-324") << JSONValue(5e-324) << JSONValue::Type::Number;
    // Underflow is accepted as zero, whereas overflow such as 1e400 is an error in
    // decodeFailures_data().
    QTest::newRow("too small is zero") << QByteArray("1e-400") << JSONValue(0) << JSONValue::Type::Number;
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308")
                                    << JSONValue(std::numeric_limits<double>::max()) << JSONValue::Type::Number;
    QTest::newRow("escapes") << QByteArray(R"("\"\\\/\b\f\n\r\t\u00e9\u0000")")
                             << JSONValue(QStringLiteral("\"\\/\b\f\n\r\t\u00e9") + QChar(0))
                             << JSONValue::Type::String;
    // Two escapes that each name half a pair combine into the single character U+1F600.
    QTest::newRow("surrogate pair escape") << QByteArray(R"("\ud83d\ude00")") << JSONValue(QStringLiteral("\U0001F600"))
                                           << JSONValue::Type::String;
    // Sequences of two, three and four bytes, in that order.
    QTest::newRow("raw UTF-8") << QByteArray("\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"")
                               << JSONValue(QStringLiteral("\u00e9\u20ac\U0001F600")) << JSONValue::Type::String;
    // U+FEFF is text inside a string, at its start or after an escape too.
    QTest::newRow("U+FEFF starting a string") << QByteArray("\"\xef\xbb\xbf" "a\xef\xbb\xbf\"")
                                              << JSONValue(QStringLiteral("\uFEFFa\uFEFF")) << JSONValue::Type::String;
    QTest::newRow("U+FEFF after an escape") << QByteArray("{\"\\n\xef\xbb\xbf\":\"\\u00e9\xef\xbb\xbf\"}")
                                            << JSONValue(Object{{QStringLiteral("\n\uFEFF"), QStringLiteral("\u00e9\uFEFF")}})
                                            << JSONValue::Type::Object;
    // A repeated key is no error; the later member replaces the earlier.
    QTest::newRow("duplicate key: last wins") << QByteArray(R"({"a":1,"a":2})") << JSONValue(Object{{"a", 2}})
                                             << JSONValue::Type::Object;
    QTest::newRow("nested") << QByteArray(R"( { "list" : [ 1 , "two" , null , { } , [ ] ] , "flag" : false } )")
                            << JSONValue(Object{{"list", Array{1, "two", nullptr, Object{}, Array{}}}, {"flag", false}})
                            << JSONValue::Type::Object;
}

// On failure the decoder's own message is shown. The optional is checked before it is
// dereferenced, since QVERIFY2 leaves the function when it is empty.
void TestJSONValue::decode()
{
    QFETCH(QByteArray, text);
    QFETCH(JSONValue, expected);
    QFETCH(JSONValue::Type, type);

    QString error;
    const auto value = JSONValue::decode(text, &error);
    QVERIFY2(value, qPrintable(error));
    QCOMPARE(value->type(), type);
    QCOMPARE(*value, expected);
}

void TestJSONValue::decodeFailures_data()
{
    QTest::addColumn<QByteArray>("text");

    // Rows up to "whitespace only" have no value at all; the next three have a valid value
    // followed by more, which must be refused rather than ignored.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("whitespace only") << QByteArray("  \n");
    QTest::newRow("two values") << QByteArray("1 2");
    QTest::newRow("trailing garbage after array") << QByteArray("[1] x");
    QTest::newRow("two objects") << QByteArray("{}{}");
    // The number rows follow the JSON grammar, which is narrower than what C++ number parsing
    // accepts: strtod would take "+1", ".5", "1.", hex and "NaN".
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("leading zero in array") << QByteArray("[00]");
    QTest::newRow("lone minus") << QByteArray("-");
    QTest::newRow("plus sign") << QByteArray("+1");
    QTest::newRow("bare fraction") << QByteArray(".5");
    QTest::newRow("dot without digits") << QByteArray("1.");
    QTest::newRow("exponent without digits") << QByteArray("1e+");
    QTest::newRow("hex") << QByteArray("0x10");
    QTest::newRow("NaN") << QByteArray("NaN");
    QTest::newRow("Infinity") << QByteArray("Infinity");
    QTest::newRow("-Infinity") << QByteArray("-Infinity");
    // Refused instead of becoming infinity, which could not be written out again.
    QTest::newRow("beyond double range") << QByteArray("1e400");
    QTest::newRow("beyond double range, negative") << QByteArray("-1e400");
    // A 1 followed by 400 zeros is 1e400 without an exponent, so the range check must look at the
    // resulting value and not at the exponent.
    QTest::newRow("beyond double range, long digits") << QByteArray("1" + QByteArray(400, '0'));
    QTest::newRow("truncated literal") << QByteArray("tru");
    QTest::newRow("capitalised literal") << QByteArray("True");
    QTest::newRow("trailing comma in array") << QByteArray("[1,]");
    QTest::newRow("trailing comma in object") << QByteArray(R"({"a":1,})");
    QTest::newRow("unquoted key") << QByteArray("{a:1}");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("non-string key") << QByteArray("{1:1}");
    QTest::newRow("unclosed array") << QByteArray("[1");
    QTest::newRow("unclosed object") << QByteArray(R"({"a":1)");
    QTest::newRow("unterminated string") << QByteArray("\"abc");
    QTest::newRow("single quotes") << QByteArray("'a'");
    QTest::newRow("raw tab in string") << QByteArray("\"a\tb\"");
    QTest::newRow("raw line feed in string") << QByteArray("\"a\nb\"");
    // In a raw literal the backslash reaches the decoder, which knows no \x escape.
    QTest::newRow("unknown escape") << QByteArray(R"("\x41")");
    QTest::newRow("short unicode escape") << QByteArray(R"("\u12")");
    // A surrogate escape needs its other half directly after it. These three rows lack the second
    // half, lack the first, and have a letter in place of the second.
    QTest::newRow("lone high surrogate") << QByteArray(R"("\ud800")");
    QTest::newRow("lone low surrogate") << QByteArray(R"("\udc00")");
    QTest::newRow("high surrogate then letter") << QByteArray(R"("\ud800\u0041")");
    QTest::newRow("invalid UTF-8 byte") << QByteArray("\"\xff\"");
    QTest::newRow("truncated UTF-8") << QByteArray("\"\xc3\"");
    // C0 AF would be "/" spelled in two bytes instead of one. UTF-8 permits just the shortest
    // form.
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xc0\xaf\"");
    // ED A0 80 would decode to U+D800, half of a pair, which is not a character by itself.
    QTest::newRow("UTF-8 encoded surrogate") << QByteArray("\"\xed\xa0\x80\"");
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("UTF-8 beyond U+10FFFF") << QByteArray("\"\xf4\x90\x80\x80\"");
    QTest::newRow("non-ASCII outside a string") << QByteArray("\xc3\xa9");
    // Refused in front of a document, although the same three bytes are ordinary text inside a
    // string, as decode_data() shows.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{}");
    QTest::newRow("comment") << QByteArray("[1] // note");
    // Depth has to be checked while reading. A recursive reader without a limit could use up the
    // stack long before it noticed the missing closing brackets.
    QTest::newRow("100000 open brackets") << QByteArray(100000, '[');
    // Balanced and well formed, so nesting is the one reason to refuse it.
    QTest::newRow("100000 closed brackets deep")
        << QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("deep objects") << QByteArray(R"({"a":)").repeated(100000);
}

// Failure means both an empty result and a non-empty message. If a row decodes after all, its
// compact form is printed to show what was read.
void TestJSONValue::decodeFailures()
{
    QFETCH(QByteArray, text);

    QString error;
    const auto value = JSONValue::decode(text, &error);
    QVERIFY2(!value, value ? value->compact().constData() : "");
    QVERIFY(!error.isEmpty());
}

void TestJSONValue::nestingLimit()
{
    // Taken from the class, so the test follows a change of the limit: exactly that many levels
    // pass and one more fails.
    const int limit = JSONValue::maxDepth;
    const QByteArray deepest = QByteArray(limit, '[') + QByteArray(limit, ']');
    QVERIFY(JSONValue::decode(deepest));
    const QByteArray tooDeep = QByteArray(limit + 1, '[') + QByteArray(limit + 1, ']');
    QString error;
    QVERIFY(!JSONValue::decode(tooDeep, &error));
    // The message must name the depth as the cause, since a caller could otherwise take it for a
    // syntax error.
    QVERIFY(error.contains(QLatin1String("deep")));

    // Objects and arrays count alike.
    const QByteArray mixed = QByteArray(R"({"a":[)").repeated(limit / 2) + QByteArray("]}").repeated(limit / 2);
    QVERIFY(JSONValue::decode(mixed));
    // Each repeat of {"a":[ opens two levels, so with an even maxDepth the mixed text sits exactly
    // at the limit and this extra array goes one over. An odd limit would be halved downwards and
    // the wrapped text would still fit.
    const QByteArray mixedTooDeep = "[" + mixed + "]";
    QVERIFY(!JSONValue::decode(mixedTooDeep));
}

// ---- Accessors --------------------------------------------------------------

void TestJSONValue::accessorsNeverConvert_data()
{
    QTest::addColumn<JSONValue>("value");
    QTest::addColumn<JSONValue::Type>("type");

    // Values that other languages treat as interchangeable are placed side by side: 0 and false, 1
    // and true, the number 1 and the string "1".
    QTest::newRow("null") << JSONValue() << JSONValue::Type::Null;
    QTest::newRow("true") << JSONValue(true) << JSONValue::Type::Bool;
    QTest::newRow("false") << JSONValue(false) << JSONValue::Type::Bool;
    QTest::newRow("number one") << JSONValue(1) << JSONValue::Type::Number;
    QTest::newRow("number zero") << JSONValue(0.0) << JSONValue::Type::Number;
    QTest::newRow("numeral string") << JSONValue("1") << JSONValue::Type::String;
    QTest::newRow("string true") << JSONValue("true") << JSONValue::Type::String;
    QTest::newRow("array") << JSONValue(Array{1}) << JSONValue::Type::Array;
    // The key has to be "a", because that is the one accessorsNeverConvert() looks up.
    QTest::newRow("object with key a") << JSONValue(Object{{"a", 1}}) << JSONValue::Type::Object;
}

// Every accessor is asked of every value and may answer for its own type alone. The checks use
// has_value() and not the content, since a stored false or 0 would look like a missing answer.
void TestJSONValue::accessorsNeverConvert()
{
    QFETCH(JSONValue, value);
    QFETCH(JSONValue::Type, type);

    QCOMPARE(value.type(), type);
    QCOMPARE(value.isNull(), type == JSONValue::Type::Null);
    QCOMPARE(value.boolean().has_value(), type == JSONValue::Type::Bool);
    QCOMPARE(value.number().has_value(), type == JSONValue::Type::Number);
    QCOMPARE(value.toInt().has_value(), type == JSONValue::Type::Number);
    QCOMPARE(value.string().has_value(), type == JSONValue::Type::String);
    QCOMPARE(value.array().has_value(), type == JSONValue::Type::Array);
    QCOMPARE(value.object().has_value(), type == JSONValue::Type::Object);
    // A subscript on something that is not an object yields an empty optional instead of failing.
    QCOMPARE(value[QStringLiteral("a")].has_value(), type == JSONValue::Type::Object);
}

void TestJSONValue::subscript()
{
    const JSONValue object = decoded(R"({"present":null,"count":3,"nested":{"x":"y"}})");

    // Two layers matter here: a member holding null gives a filled optional with a null value,
    // while an absent member gives an empty optional. Callers can tell the two apart.
    const auto nullMember = object[QStringLiteral("present")];
    QVERIFY(nullMember.has_value());
    QCOMPARE(nullMember->type(), JSONValue::Type::Null);

    QVERIFY(!object[QStringLiteral("absent")].has_value());
    QCOMPARE(object[QStringLiteral("count")]->toInt(), std::optional<qint64>(3));
    QCOMPARE((*object[QStringLiteral("nested")])[QStringLiteral("x")]->string(), std::optional<QString>("y"));

    QVERIFY(!JSONValue(Object{})[QStringLiteral("present")].has_value());
    // The array contains the text "present" as an element, which must not be mistaken for a key.
    QVERIFY(!decoded(R"(["present"])")[QStringLiteral("present")].has_value());

    // A canonically equivalent key finds the member, whichever form each side uses.
    const JSONValue accented(Object{{eCombining, 1}});
    // Stored with the combining form and asked for with the precomposed one; the next pair swaps
    // the roles.
    QCOMPARE(accented[eAcute], std::optional<JSONValue>(JSONValue(1)));
    const JSONValue precomposed(Object{{eAcute, 2}});
    QCOMPARE(precomposed[eCombining], std::optional<JSONValue>(JSONValue(2)));
}

// For rows where present is false the expected number is a filler that toInt() does not compare.
void TestJSONValue::toInt_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("2.9 truncates") << 2.9 << true << qint64(2);
    QTest::newRow("-2.9 truncates toward zero") << -2.9 << true << qint64(-2);
    QTest::newRow("zero") << 0.0 << true << qint64(0);
    QTest::newRow("negative zero") << -0.0 << true << qint64(0);
    QTest::newRow("2^53 + 1 read as 2^53") << decoded("9007199254740993").number().value() << true
                                           << qint64(9007199254740992);
    // Doubles just below 2^63 are 1024 apart, so this is 2^63 - 1024, the largest that still fits.
    QTest::newRow("largest double below 2^63") << 9223372036854774784.0 << true << qint64(9223372036854774784);
    // 2^63 is one more than the largest qint64. Converting it directly would be undefined in C++,
    // so the limit has to be applied before the conversion.
    QTest::newRow("2^63 clamps") << 9223372036854775808.0 << true << int64Max;
    QTest::newRow("1e19 clamps") << 1e19 << true << int64Max;
    // Fits exactly, unlike its positive counterpart: the range of qint64 reaches one further on
    // the negative side.
    QTest::newRow("-2^63 is the smallest") << -9223372036854775808.0 << true << int64Min;
    QTest::newRow("-1e19 clamps") << -1e19 << true << int64Min;
    // Infinity is not clamped like 1e19: a value that is not finite has no integer at all.
    QTest::newRow("NaN") << notANumber << false << qint64(0);
    QTest::newRow("infinity") << infinity << false << qint64(0);
    QTest::newRow("negative infinity") << -infinity << false << qint64(0);
}

void TestJSONValue::toInt()
{
    QFETCH(double, number);
    QFETCH(bool, present);
    QFETCH(qint64, expected);

    const auto value = JSONValue(number).toInt();
    QCOMPARE(value.has_value(), present);
    // The optional is empty for non-finite numbers and must not be dereferenced then.
    if (present)
        QCOMPARE(*value, expected);
}

// ---- Pretty text ------------------------------------------------------------

void TestJSONValue::pretty_data()
{
    QTest::addColumn<JSONValue>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("null") << JSONValue() << QStringLiteral("null");
    QTest::newRow("true") << JSONValue(true) << QStringLiteral("true");
    // A whole number is written without a decimal point, even when built from a double.
    QTest::newRow("whole number") << JSONValue(3.0) << QStringLiteral("3");
    QTest::newRow("fraction") << JSONValue(2.5) << QStringLiteral("2.5");
    QTest::newRow("string keeps its quotes") << JSONValue("a/b") << QStringLiteral("\"a/b\"");
    QTest::newRow("non-ASCII as is") << JSONValue(QStringLiteral("caf\u00e9 \U0001F600"))
                                     << QStringLiteral("\"caf\u00e9 \U0001F600\"");
    QTest::newRow("control characters escaped")
        << JSONValue(QStringLiteral("a\"b\\c\nd\te\r") + QChar(1) + QChar(0x1f))
        << QStringLiteral(R"("a\"b\\c\nd\te\r\u0001\u001f")");
    // Empty containers stay on one line, at every depth, as the nested rows show too.
    QTest::newRow("empty array") << JSONValue(Array{}) << QStringLiteral("[]");
    QTest::newRow("empty object") << JSONValue(Object{}) << QStringLiteral("{}");
    QTest::newRow("array") << JSONValue(Array{1, "x", nullptr}) << QStringLiteral("[\n  1,\n  \"x\",\n  null\n]");
    // Members come out in key order, not in the order read: zeta, alpha, mid becomes alpha, mid,
    // zeta. Each level indents by two spaces, the colon has a space on both sides, and slashes are
    // not escaped.
    QTest::newRow("keys sorted, nested")
        << decoded(R"({"zeta":{"b":[true,{}],"a":[]},"alpha":"http://x/y","mid":1.5})")
        << QStringLiteral("{\n"
                          "  \"alpha\" : \"http://x/y\",\n"
                          "  \"mid\" : 1.5,\n"
                          "  \"zeta\" : {\n"
                          "    \"a\" : [],\n"
                          "    \"b\" : [\n"
                          "      true,\n"
                          "      {}\n"
                          "    ]\n"
                          "  }\n"
                          "}");
    QTest::newRow("array of objects") << decoded(R"([{"k":"\u00e9"},[[]]])")
                                      << QStringLiteral("[\n  {\n    \"k\" : \"\u00e9\"\n  },\n  [\n    []\n  ]\n]");
    // pretty() reports an unwritable value through an empty text where compact() throws. No valid
    // value is written as empty text, so the two cannot be confused.
    QTest::newRow("NaN gives empty text") << JSONValue(notANumber) << QString();
    // One bad number deep inside empties the whole text; no partial output is returned.
    QTest::newRow("nested infinity gives empty text") << JSONValue(Object{{"a", Array{1, infinity}}}) << QString();
}

void TestJSONValue::pretty()
{
    QFETCH(JSONValue, value);
    QFETCH(QString, expected);

    QCOMPARE(value.pretty(), expected);
}

void TestJSONValue::prettyCapped_data()
{
    QTest::addColumn<JSONValue>("value");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    // pretty of a string carries its two quotes: "abc" is 5 characters.
    const JSONValue abc("abc");
    QTest::newRow("exactly the limit") << abc << 5 << QStringLiteral("\"abc\"");
    QTest::newRow("under the limit") << abc << 3000 << QStringLiteral("\"abc\"");
    // Five characters with room for four: the closing quote is cut off and counted. The cut is
    // made in the finished text, so the result need not be valid JSON.
    QTest::newRow("one over") << abc << 4 << QStringLiteral("\"abc") + note(1);
    QTest::newRow("several over") << abc << 2 << QStringLiteral("\"a") + note(3);

    // Emoji with modifiers and ZWJ sequences, and combining marks, count once.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // In pretty form this has five characters: a quote, the thumb, the family, the accented letter
    // and a quote. The family alone takes eight UTF-16 units, so counting units would give a much
    // larger number.
    const JSONValue emoji(thumbs + family + eCombining);
    QTest::newRow("emoji and accents fit") << emoji << 5 << QStringLiteral("\"") + thumbs + family + eCombining + "\"";
    // Three characters keep the quote and both emoji; the accented letter and the closing quote
    // are the two that remain.
    QTest::newRow("emoji cut whole") << emoji << 3 << QStringLiteral("\"") + thumbs + family + note(2);
    QTest::newRow("accent cut whole") << emoji << 4 << QStringLiteral("\"") + thumbs + family + eCombining + note(1);

    const JSONValue object(Object{{"a", 1}});
    // "{\n  \"a\" : 1\n}" is 13 characters.
    QTest::newRow("object fits") << object << 13 << QStringLiteral("{\n  \"a\" : 1\n}");
    // The first ten characters run up to the space after the colon. "1", the line break and the
    // brace are left.
    QTest::newRow("object cut") << object << 10 << QStringLiteral("{\n  \"a\" : ") + note(3);

    QTest::newRow("non-finite is empty") << JSONValue(notANumber) << 10 << QString();

    // Formatting stops soon after the limit: a text that goes on past its
    // reach is noted without a count; one that ends within it is counted.
    const QString unknown = QStringLiteral("\n") + ellipsis + QStringLiteral(" (more characters truncated in view)");
    // How many units of text may be formatted for a limit of 10. It is computed from the class's
    // constant so that the next row stays just inside it.
    const int reach = 10 * JSONValue::prettyCappedReach + 64;
    // With its quotes the string has reach - 8 characters. Ten are shown, so reach - 18 remain,
    // and the end was still seen, so the number can be given.
    QTest::newRow("long string, counted") << JSONValue(QString(reach - 10, QLatin1Char('x'))) << 10
                                          << QStringLiteral("\"") + QString(9, QLatin1Char('x')) + note(reach - 18);
    QTest::newRow("long string, past the reach")
        << JSONValue(QString(1000000, QLatin1Char('x'))) << 10 << QStringLiteral("\"") + QString(9, QLatin1Char('x')) + unknown;
    // The limit of 6 covers the bracket, the line break, two spaces, the 7 and the comma.
    // Formatting has to stop inside the array and not after its 100000 elements.
    QTest::newRow("long array, past the reach")
        << JSONValue(Array(100000, JSONValue(7))) << 6 << QStringLiteral("[\n  7,") + unknown;
    // Stopping has to work within a key as well. Eight characters are the brace, the line break,
    // two spaces, the quote and three letters.
    QTest::newRow("long key, past the reach")
        << JSONValue(Object{{QString(100000, QLatin1Char('k')), 1}}) << 8 << QStringLiteral("{\n  \"kkk") + unknown;
    // A character of many units (one letter, 200 accents) is never cut.
    const QString heavy = QLatin1Char('e') + QString(200, QChar(0x0301));
    // Three characters are the quote and two letters of 201 units each, so 403 units are kept. A
    // limit applied to units would have cut through the first letter.
    QTest::newRow("heavy characters, past the reach")
        << JSONValue(heavy.repeated(400)) << 3 << QStringLiteral("\"") + heavy + heavy + unknown;
    // A pair of surrogates cut by the stop is not taken for a character.
    const QString clef = QStringLiteral("\U0001D11E");
    // Each sign is one character of two units: five characters are the quote and four signs.
    QTest::newRow("pairs past the reach") << JSONValue(clef.repeated(100000)) << 5
                                          << QStringLiteral("\"") + clef.repeated(4) + unknown;
}

void TestJSONValue::prettyCapped()
{
    QFETCH(JSONValue, value);
    QFETCH(int, limit);
    QFETCH(QString, expected);

    QCOMPARE(value.prettyCapped(limit), expected);
}

void TestJSONValue::capped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    // Six UTF-16 units but five characters: CR LF counts once.
    const QString crlf = QStringLiteral("ab\r\ncd");
    // Works on plain text, so no quotes are counted here, unlike in prettyCapped_data().
    QTest::newRow("CR LF fits") << crlf << 5 << crlf;
    QTest::newRow("CR LF kept whole") << crlf << 3 << QStringLiteral("ab\r\n") + note(2);
    // The line break does not fit in the two characters, so it moves to the rest as a whole: CR
    // LF, c and d make three.
    QTest::newRow("CR LF not split") << crlf << 2 << QStringLiteral("ab") + note(3);
    // Nothing was cut, so no note is added.
    QTest::newRow("empty") << QString() << 1 << QString();
    QTest::newRow("long text")
        << QString(80001, QLatin1Char('x')) << 80000 << QString(80000, QLatin1Char('x')) + note(1);
}

void TestJSONValue::capped()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);

    QCOMPARE(JSONValue::capped(text, limit), expected);
}

// ---- Compact text -----------------------------------------------------------

void TestJSONValue::compact_data()
{
    QTest::addColumn<JSONValue>("value");
    QTest::addColumn<QByteArray>("expected");

    // Numbers have one written form whatever C++ type they were built from, because they are held
    // as doubles.
    QTest::newRow("whole number") << JSONValue(3.0) << QByteArray("3");
    QTest::newRow("negative whole") << JSONValue(-42.0) << QByteArray("-42");
    // The sign of zero is dropped, in line with 0 and -0 being equal.
    QTest::newRow("negative zero") << JSONValue(-0.0) << QByteArray("0");
    QTest::newRow("qsizetype") << JSONValue(qsizetype(7)) << QByteArray("7");
    // The largest qint64 is not a double; it rounds to 2^63, written in its shortest exact form.
    QTest::newRow("qint64 max rounds to 2^63") << JSONValue(int64Max) << QByteArray("9223372036854775808");
    QTest::newRow("2^53") << JSONValue(9007199254740992.0) << QByteArray("9007199254740992");
    QTest::newRow("2^62") << JSONValue(4611686018427387904.0) << QByteArray("4611686018427387904");
    // 2^63 is still written in full digits above, while this slightly larger number gets an
    // exponent: plain digits stop somewhere between the two.
    QTest::newRow("1e19 in exponent form") << JSONValue(1e19) << QByteArray("1e+19");
    QTest::newRow("fraction") << JSONValue(0.1) << QByteArray("0.1");
    // Sixteen digits are enough to read back the same double; more would add nothing.
    QTest::newRow("shortest form") << JSONValue(1.0 / 3.0) << QByteArray("0.3333333333333333");
    // The exponent has at least two digits. JSON permits the leading zero there, though not in the
    // number itself.
    QTest::newRow("small") << JSONValue(1.5e-7) << QByteArray("1.5e-07");
    QTest::newRow("literals") << JSONValue(Array{nullptr, true, false}) << QByteArray("[null,true,false]");
    QTest::newRow("no whitespace, keys sorted")
        << decoded(R"( { "b" : [ 1 , 2 ] , "a" : { "c" : "d" } } )") << QByteArray(R"({"a":{"c":"d"},"b":[1,2]})");
    // Quote, backslash and control characters are escaped. The slash and U+007F are written as
    // they are, since JSON does not require an escape for them.
    QTest::newRow("escapes, slash as is")
        << JSONValue(QStringLiteral("/\"\\\n") + QChar(0) + QChar(0x7f)) << QByteArray("\"/\\\"\\\\\\n\\u0000\x7f\"");
    QTest::newRow("non-ASCII as UTF-8") << JSONValue(QStringLiteral("\u00e9\U0001F600"))
                                        << QByteArray("\"\xc3\xa9\xf0\x9f\x98\x80\"");
    // A QString can hold half a surrogate pair, but UTF-8 has no valid form for it. The
    // replacement loses information, which is why keys need the check in
    // keysMeetingAsReplacementCharacters().
    QTest::newRow("lone surrogate becomes U+FFFD")
        << JSONValue(QString(QChar(0xD800)) + QLatin1Char('a')) << QByteArray("\"\xef\xbf\xbd" "a\"");
    QTest::newRow("empty containers") << JSONValue(Array{Array{}, Object{}}) << QByteArray("[[],{}]");
}

void TestJSONValue::compact()
{
    QFETCH(JSONValue, value);
    QFETCH(QByteArray, expected);

    QCOMPARE(value.compact(), expected);
}

void TestJSONValue::nonFiniteCannotBeEncoded_data()
{
    QTest::addColumn<JSONValue>("value");

    QTest::newRow("NaN") << JSONValue(notANumber);
    QTest::newRow("infinity") << JSONValue(infinity);
    QTest::newRow("negative infinity") << JSONValue(-infinity);
    // The number sits two levels down: the refusal has to pass through every enclosing container.
    QTest::newRow("inside an array") << JSONValue(Array{1, Array{notANumber}});
    QTest::newRow("inside an object") << JSONValue(Object{{"ok", 1}, {"bad", infinity}});
}

// The same value is written both ways to show the two styles of refusal: an exception from
// compact(), an empty text from pretty().
void TestJSONValue::nonFiniteCannotBeEncoded()
{
    QFETCH(JSONValue, value);

    QVERIFY_THROWS_EXCEPTION(JSONEncodingError, value.compact());
    QCOMPARE(value.pretty(), QString());
}

// Distinct keys holding lone surrogates can become the same "\uFFFD" text.
void TestJSONValue::keysMeetingAsReplacementCharacters_data()
{
    QTest::addColumn<JSONValue>("value");
    QTest::addColumn<QByteArray>("expected"); // empty: cannot be encoded

    const QString high(QChar(0xD800));
    const QString low(QChar(0xDC00));
    // Two different keys in memory that would both be written as U+FFFD. The document would then
    // repeat a key and lose one member when read, so encoding is refused.
    QTest::newRow("high and low surrogate") << JSONValue(Object{{high, 1}, {low, 2}}) << QByteArray();
    // The second key is a genuine U+FFFD, so a collision needs no more than one lone surrogate.
    QTest::newRow("surrogate and U+FFFD") << JSONValue(Object{{high, 1}, {QStringLiteral("\uFFFD"), 2}})
                                          << QByteArray();
    QTest::newRow("inside longer keys") << JSONValue(Object{{"a" + high + "b", 1}, {"a" + low + "b", 2}})
                                        << QByteArray();
    QTest::newRow("nested in an array") << JSONValue(Array{Object{{high, 1}, {low, 2}}}) << QByteArray();
    // A single replaced key is written, with its text changed. The refusal is about losing a
    // member, not about the replacement itself.
    QTest::newRow("one such key is fine") << JSONValue(Object{{high, 1}, {"a", 2}})
                                          << QByteArray("{\"a\":2,\"\xEF\xBF\xBD\":1}");
    // The letters in front differ, so the keys remain distinct after the replacement.
    QTest::newRow("different texts stay apart") << JSONValue(Object{{"a" + high, 1}, {"b" + low, 2}})
                                                << QByteArray("{\"a\xEF\xBF\xBD\":1,\"b\xEF\xBF\xBD\":2}");
}

// An empty expected text cannot be a real encoding, so it serves as the mark for rows that must be
// refused.
void TestJSONValue::keysMeetingAsReplacementCharacters()
{
    QFETCH(JSONValue, value);
    QFETCH(QByteArray, expected);

    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(JSONEncodingError, value.compact());
        QCOMPARE(value.pretty(), QString());
    } else {
        QCOMPARE(value.compact(), expected);
        QVERIFY(!value.pretty().isEmpty());
    }
}

void TestJSONValue::numbersRoundTrip_data()
{
    QTest::addColumn<double>("number");

    QTest::newRow("0.1") << 0.1;
    QTest::newRow("1/3") << 1.0 / 3.0;
    QTest::newRow("-123456789.123") << -123456789.123;
    // Below the smallest normal double, where fewer significant bits are left; shortest-form
    // writing and reading both have to handle that range.
    QTest::newRow("subnormal") << 1e-310;
    QTest::newRow("smallest subnormal") << 5e-324;
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
    QTest::newRow("largest") << std::numeric_limits<double>::max();
    QTest::newRow("lowest") << std::numeric_limits<double>::lowest();
    QTest::newRow("2^63") << 9223372036854775808.0;
    // Rows on both sides of 2^63 cover the edge of the qint64 range, where a shortcut through
    // integers would overflow.
    QTest::newRow("largest below 2^63") << 9223372036854774784.0;
    QTest::newRow("-2^63") << -9223372036854775808.0;
    QTest::newRow("2^70") << std::ldexp(1.0, 70);
    // The largest power of ten that a double holds exactly.
    QTest::newRow("1e22") << 1e22;
    QTest::newRow("2^53 - 1") << 9007199254740991.0;
}

// Goes through text in between, so the writer and the reader are tested together. The text is
// shown if it does not decode.
void TestJSONValue::numbersRoundTrip()
{
    QFETCH(double, number);

    const QByteArray text = JSONValue(number).compact();
    const auto back = JSONValue::decode(text);
    QVERIFY2(back, text.constData());
    QCOMPARE(back->number().value(), number);
}

// ---- Equality and hashing ---------------------------------------------------

void TestJSONValue::equality_data()
{
    QTest::addColumn<JSONValue>("a");
    QTest::addColumn<JSONValue>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("null, null") << JSONValue() << JSONValue(nullptr) << true;
    QTest::newRow("true, true") << JSONValue(true) << JSONValue(true) << true;
    QTest::newRow("true, false") << JSONValue(true) << JSONValue(false) << false;
    // Equal although the bits differ. The hash has to agree, so it cannot be taken from the raw
    // bits.
    QTest::newRow("0, -0") << JSONValue(0.0) << JSONValue(-0.0) << true;
    QTest::newRow("1, 1 as qint64") << JSONValue(1.0) << JSONValue(qint64(1)) << true;
    // The smallest possible difference still counts: numbers are compared without tolerance.
    QTest::newRow("1, next double") << JSONValue(1.0) << JSONValue(std::nextafter(1.0, 2.0)) << false;
    QTest::newRow("number 1, true") << JSONValue(1) << JSONValue(true) << false;
    QTest::newRow("number 0, false") << JSONValue(0) << JSONValue(false) << false;
    QTest::newRow("number 1, string 1") << JSONValue(1) << JSONValue("1") << false;
    QTest::newRow("null, false") << JSONValue() << JSONValue(false) << false;
    QTest::newRow("empty string, null") << JSONValue("") << JSONValue() << false;
    QTest::newRow("empty array, empty object") << JSONValue(Array{}) << JSONValue(Object{}) << false;
    QTest::newRow("strings differ in case") << JSONValue("a") << JSONValue("A") << false;
    QTest::newRow("precomposed, combining") << JSONValue(eAcute) << JSONValue(eCombining) << true;
    // The precomposed syllable and its two letters are equivalent by rule, which shows that
    // equivalence is not limited to accents.
    QTest::newRow("Hangul syllable, jamo") << JSONValue(QStringLiteral("\uAC00")) << JSONValue(QStringLiteral("\u1100\u1161"))
                                           << true;
    QTest::newRow("accent on other letter") << JSONValue(eAcute) << JSONValue(QStringLiteral("a\u0301")) << false;
    QTest::newRow("arrays in order") << JSONValue(Array{1, "x"}) << decoded(R"([1,"x"])") << true;
    QTest::newRow("arrays out of order") << JSONValue(Array{1, 2}) << JSONValue(Array{2, 1}) << false;
    QTest::newRow("arrays of different length") << JSONValue(Array{1}) << JSONValue(Array{1, 1}) << false;
    QTest::newRow("objects, members in other order")
        << decoded(R"({"a":1,"b":[true,null],"c":{"x":"y"}})") << decoded(R"({"c":{"x":"y"},"b":[true,null],"a":1})")
        << true;
    // A member that is null still makes the object different from one without it, matching what
    // subscript() finds.
    QTest::newRow("objects, null member vs absent") << decoded(R"({"a":null})") << decoded("{}") << false;
    QTest::newRow("objects, different value") << decoded(R"({"a":1})") << decoded(R"({"a":2})") << false;
    QTest::newRow("objects, different key") << decoded(R"({"a":1})") << decoded(R"({"b":1})") << false;
    // Keys are matched by equivalence too, and the order in which members were given has no
    // influence.
    QTest::newRow("objects, canonically equivalent keys")
        << JSONValue(Object{{eAcute, 1}, {"z", 2}}) << JSONValue(Object{{"z", 2}, {eCombining, 1}}) << true;
    QTest::newRow("objects, 0 and -0 nested") << JSONValue(Object{{"n", Array{0.0}}})
                                              << JSONValue(Object{{"n", Array{-0.0}}}) << true;
}

// Each pair is compared in both directions, and equal values must have equal hashes with the
// default seed and with another. Unequal values may share a hash, so nothing is required of them
// there.
void TestJSONValue::equality()
{
    QFETCH(JSONValue, a);
    QFETCH(JSONValue, b);
    QFETCH(bool, equal);

    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
    if (equal) {
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(qHash(a, 42), qHash(b, 42));
    }
}

// Keys in different Unicode forms of one text are one key, whether the object
// is read or built: the later one replaces the earlier, and every lookup,
// comparison and encoding agrees on that.
void TestJSONValue::equivalentKeysAreOneKey_data()
{
    QTest::addColumn<JSONValue>("value");
    QTest::addColumn<QString>("key"); // the one key left, in NFC
    QTest::addColumn<JSONValue>("member");

    const QString hangul = QStringLiteral("\uAC00");
    // Together with the next row this shows that position decides and not form: the later member,
    // 2, stays in both, and the key is kept in its precomposed form either way.
    QTest::newRow("escaped, precomposed last") << decoded(R"({"e\u0301":1,"\u00e9":2})") << eAcute << JSONValue(2);
    QTest::newRow("escaped, combining last") << decoded(R"({"\u00e9":1,"e\u0301":2})") << eAcute << JSONValue(2);
    // Here the bytes themselves are in the document instead of escapes, so both ways of reading a
    // string have to normalise.
    QTest::newRow("raw UTF-8") << decoded("{\"e\xCC\x81\":1,\"\xC3\xA9\":2}") << eAcute << JSONValue(2);
    // Other members stand before and between the two, so equal keys must be recognised when they
    // are not neighbours.
    QTest::newRow("with other members") << decoded(R"({"z":0,"\u00e9":1,"a":0,"e\u0301":2})") << eAcute
                                        << JSONValue(2);
    QTest::newRow("Hangul syllable and jamo") << decoded(R"({"\uac00":1,"\u1100\u1161":2})") << hangul
                                              << JSONValue(2);
    // Built in code, the map's own order decides: "e\u0301" sorts first.
    QTest::newRow("built from a map") << JSONValue(Object{{eAcute, 1}, {eCombining, 2}}) << eAcute << JSONValue(1);
}

// Asks one object for the key through every route: its map, the subscript in both forms,
// comparison and encoding. A route that skipped normalisation would miss the member or find the
// replaced one.
void TestJSONValue::equivalentKeysAreOneKey()
{
    QFETCH(JSONValue, value);
    QFETCH(QString, key);
    QFETCH(JSONValue, member);

    const Object members = value.object().value();
    QVERIFY(members.contains(key));
    QCOMPARE(members.value(key), member);
    QCOMPARE(value[key], std::optional<JSONValue>(member));
    QCOMPARE(value[key.normalized(QString::NormalizationForm_D)], std::optional<JSONValue>(member));

    // Rebuilding the member yields an equal object; changing its value afterwards must make it
    // unequal, which proves that the comparison really reaches this member.
    Object expected = members;
    expected.remove(key);
    expected.insert(key, member);
    QCOMPARE(value, JSONValue(expected));
    expected.insert(key, JSONValue("other"));
    QVERIFY(value != JSONValue(expected));
    QCOMPARE(decoded(value.compact()), value);
    // The same number of members after a round trip means that the replaced key was not written
    // out beside the one that is left.
    QCOMPARE(decoded(value.compact()).object()->size(), members.size());
}

void TestJSONValue::notANumberEqualsNothing()
{
    const JSONValue value(notANumber);
    // Even compared with itself the value is unequal, so operator== must not answer early when
    // both sides are the same object.
    QVERIFY(!(value == value));
    QVERIFY(value != JSONValue(notANumber));
    // Shared payloads give no shortcut.
    const JSONValue array(Array{value});
    const JSONValue copy = array;
    QVERIFY(array != copy);
}

// Twelve values go in and nine remain: 0 and -0, the two spellings of the accented letter, and the
// two objects each merge into one. The number 1, true and "1" stay apart, as do null, the empty
// array and the empty object. Merging needs equal hashes as well as equality.
void TestJSONValue::hashSetMergesEqualValues()
{
    QSet<JSONValue> set;
    set << JSONValue(0.0) << JSONValue(-0.0) << JSONValue(eAcute) << JSONValue(eCombining)
        << decoded(R"({"a":1,"b":2})") << decoded(R"({"b":2,"a":1})") << JSONValue(1) << JSONValue(true)
        << JSONValue("1") << JSONValue() << JSONValue(Array{}) << JSONValue(Object{});
    QCOMPARE(set.size(), 9);
}

// ---- Round trips ------------------------------------------------------------

void TestJSONValue::documentsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("scalar") << QByteArray("-0.5");
    QTest::newRow("string") << QByteArray(R"("line\nnext \"quoted\" \u00e9 \ud83d\ude00 a/b")");
    QTest::newRow("chat event") << QByteArray(
        R"({"type":"token","message_index":12,"text":"Hello, w\u00f6rld","meta":{"usage":{"in":1234,"out":56.5},"tags":[]}})");
    // Holds each literal, very small and very large numbers, empty strings and containers, and
    // several levels of nesting in one document.
    QTest::newRow("mixed array") << QByteArray(R"([null,true,false,0,-1,1e-7,1.5e300,"",[],{},[[{"k":[1,{"z":null}]}]]])");
    QTest::newRow("control characters") << QByteArray(R"({"\u0001\t":"\u001f\r\n\b\f\\"})");
    // Read from escapes but written as raw bytes, so the second reading has to keep U+FEFF at the
    // start of a string and after an escape.
    QTest::newRow("U+FEFF") << QByteArray(R"(["\ufeff","\n\ufeffx"])");
}

// The input text itself is not compared, since key order, spacing and escapes may change. Instead
// the value must survive both kinds of output, and encoding a second time must give the same
// bytes, so compact text is stable.
void TestJSONValue::documentsRoundTrip()
{
    QFETCH(QByteArray, text);

    const JSONValue value = decoded(text);
    const QByteArray compact = value.compact();
    QCOMPARE(decoded(compact), value);
    QCOMPARE(decoded(compact).compact(), compact);
    QCOMPARE(decoded(value.pretty().toUtf8()), value);
}

// Plain value tests need no window system, so a core application suffices.
QTEST_GUILESS_MAIN(TestJSONValue)
#include "tst_jsonvalue.moc"
