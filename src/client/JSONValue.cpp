#include "client/JSONValue.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

constexpr double twoTo63 = 9223372036854775808.0;

// Below U+0300 every text is already in NFC and nothing composes, so the
// (allocating) normalisation can be skipped for the common case.
bool mayNeedNormalising(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300)
            return true;
    }
    return false;
}

QString nfc(const QString &text)
{
    return mayNeedNormalising(text) ? text.normalized(QString::NormalizationForm_C) : text;
}

bool stringsEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (!mayNeedNormalising(a) && !mayNeedNormalising(b))
        return false;
    return nfc(a) == nfc(b);
}

// The object keyed by NFC keys, so canonically equivalent keys meet. Returns
// the object itself when no key can change.
JSONValue::Object normalisedKeys(const JSONValue::Object &object)
{
    bool needed = false;
    for (auto it = object.keyBegin(); it != object.keyEnd(); ++it) {
        if (mayNeedNormalising(*it)) {
            needed = true;
            break;
        }
    }
    if (!needed)
        return object;
    JSONValue::Object result;
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        result.insert(nfc(it.key()), it.value());
    return result;
}

// Checked UTF-8 as text. QString::fromUtf8 drops a byte order mark at the
// start of its input; inside a JSON string U+FEFF is a character like any other.
QString utf8Text(const char *data, qsizetype size)
{
    if (size >= 3 && QByteArrayView(data, 3) == QByteArrayView("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(data, size));
    }
    return QString::fromUtf8(data, size);
}

size_t combine(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// ---- Reading ---------------------------------------------------------------

class Parser
{
public:
    Parser(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    std::optional<JSONValue> parseDocument()
    {
        JSONValue value;
        skipWhitespace();
        if (!parseValue(value, 0))
            return std::nullopt;
        skipWhitespace();
        if (m_p != m_end) {
            fail("Unexpected text after the JSON value");
            return std::nullopt;
        }
        return value;
    }

    QString error() const { return m_error; }

private:
    const char *m_begin;
    const char *m_p;
    const char *m_end;
    QString m_error;

    bool fail(const char *what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at offset %2").arg(QLatin1StringView(what)).arg(m_p - m_begin);
        return false;
    }

    bool atEnd() const { return m_p == m_end; }
    char peek() const { return *m_p; }

    void skipWhitespace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool expectLiteral(std::string_view literal)
    {
        if (size_t(m_end - m_p) < literal.size() || std::string_view(m_p, literal.size()) != literal)
            return fail("Invalid literal");
        m_p += literal.size();
        return true;
    }

    bool parseValue(JSONValue &out, int depth)
    {
        if (atEnd())
            return fail("Unexpected end of input");
        switch (peek()) {
        case 'n':
            if (!expectLiteral("null"))
                return false;
            out = JSONValue();
            return true;
        case 't':
            if (!expectLiteral("true"))
                return false;
            out = JSONValue(true);
            return true;
        case 'f':
            if (!expectLiteral("false"))
                return false;
            out = JSONValue(false);
            return true;
        case '"': {
            QString text;
            if (!parseString(text))
                return false;
            out = JSONValue(std::move(text));
            return true;
        }
        case '[':
            return parseArray(out, depth + 1);
        case '{':
            return parseObject(out, depth + 1);
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                double number = 0;
                if (!parseNumber(number))
                    return false;
                out = JSONValue(number);
                return true;
            }
            return fail("Unexpected character");
        }
    }

    bool parseArray(JSONValue &out, int depth)
    {
        if (depth > JSONValue::maxDepth)
            return fail("Nesting too deep");
        ++m_p; // [
        JSONValue::Array elements;
        skipWhitespace();
        if (!atEnd() && peek() == ']') {
            ++m_p;
            out = JSONValue(std::move(elements));
            return true;
        }
        for (;;) {
            skipWhitespace();
            JSONValue element;
            if (!parseValue(element, depth))
                return false;
            elements.append(std::move(element));
            skipWhitespace();
            if (atEnd())
                return fail("Unexpected end of input in an array");
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == ']') {
                ++m_p;
                out = JSONValue(std::move(elements));
                return true;
            }
            return fail("Expected ',' or ']'");
        }
    }

    bool parseObject(JSONValue &out, int depth)
    {
        if (depth > JSONValue::maxDepth)
            return fail("Nesting too deep");
        ++m_p; // {
        JSONValue::Object members;
        skipWhitespace();
        if (!atEnd() && peek() == '}') {
            ++m_p;
            out = JSONValue(std::move(members));
            return true;
        }
        for (;;) {
            skipWhitespace();
            if (atEnd() || peek() != '"')
                return fail("Expected a string key");
            QString key;
            if (!parseString(key))
                return false;
            skipWhitespace();
            if (atEnd() || peek() != ':')
                return fail("Expected ':'");
            ++m_p;
            skipWhitespace();
            JSONValue value;
            if (!parseValue(value, depth))
                return false;
            members.insert(key, std::move(value)); // a repeated key: the last one wins
            skipWhitespace();
            if (atEnd())
                return fail("Unexpected end of input in an object");
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == '}') {
                ++m_p;
                out = JSONValue(std::move(members));
                return true;
            }
            return fail("Expected ',' or '}'");
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool parseNumber(double &out)
    {
        const char *start = m_p;
        if (peek() == '-')
            ++m_p;
        if (atEnd())
            return fail("Invalid number");
        const char *intStart = m_p;
        if (peek() == '0') {
            ++m_p;
        } else if (isDigit(peek())) {
            while (!atEnd() && isDigit(peek()))
                ++m_p;
        } else {
            return fail("Invalid number");
        }
        const char *intEnd = m_p;
        const char *fracStart = m_p;
        const char *fracEnd = m_p;
        if (!atEnd() && peek() == '.') {
            ++m_p;
            fracStart = m_p;
            if (atEnd() || !isDigit(peek()))
                return fail("Invalid number");
            while (!atEnd() && isDigit(peek()))
                ++m_p;
            fracEnd = m_p;
        }
        long long exponent = 0;
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++m_p;
            bool negative = false;
            if (!atEnd() && (peek() == '+' || peek() == '-')) {
                negative = peek() == '-';
                ++m_p;
            }
            if (atEnd() || !isDigit(peek()))
                return fail("Invalid number");
            while (!atEnd() && isDigit(peek())) {
                if (exponent < 1000000000)
                    exponent = exponent * 10 + (peek() - '0');
                ++m_p;
            }
            if (negative)
                exponent = -exponent;
        }

        double value = 0;
        const auto result = std::from_chars(start, m_p, value);
        if (result.ec == std::errc::result_out_of_range) {
            // Out of range is either too large or too small in magnitude; find
            // out which from the position of the first significant digit.
            long long magnitude = 0;
            bool found = false;
            for (const char *c = intStart; c != intEnd; ++c) {
                if (*c != '0') {
                    magnitude = intEnd - c - 1;
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (const char *c = fracStart; c != fracEnd; ++c) {
                    if (*c != '0') {
                        magnitude = -(c - fracStart) - 1;
                        break;
                    }
                }
            }
            if (magnitude + exponent > 0)
                return fail("Number out of range");
            // Too small to tell from zero: the nearest double is zero.
            value = *start == '-' ? -0.0 : 0.0;
        } else if (result.ec != std::errc() || result.ptr != m_p) {
            return fail("Invalid number");
        }
        if (!std::isfinite(value))
            return fail("Number out of range");
        out = value;
        return true;
    }

    bool parseHex4(char32_t &out)
    {
        if (m_end - m_p < 4)
            return fail("Invalid \\u escape");
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_p[i];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= char32_t(c - 'A' + 10);
            else
                return fail("Invalid \\u escape");
        }
        m_p += 4;
        out = value;
        return true;
    }

    // Checks one UTF-8 sequence starting at m_p and steps over it.
    bool skipUtf8Sequence()
    {
        const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(m_p[i]); };
        const unsigned char lead = byte(0);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // UTF-16 surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // beyond U+10FFFF
        } else {
            return fail("Invalid UTF-8");
        }
        if (m_end - m_p < length)
            return fail("Invalid UTF-8");
        if (byte(1) < low || byte(1) > high)
            return fail("Invalid UTF-8");
        for (int i = 2; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return fail("Invalid UTF-8");
        }
        m_p += length;
        return true;
    }

    bool parseString(QString &out)
    {
        ++m_p; // opening quote
        out.clear();
        for (;;) {
            // A run of plain text is checked here and converted in one go.
            const char *run = m_p;
            while (!atEnd()) {
                const auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                if (c < 0x80) {
                    ++m_p;
                } else if (!skipUtf8Sequence()) {
                    return false;
                }
            }
            if (m_p != run)
                out.append(utf8Text(run, m_p - run));
            if (atEnd())
                return fail("Unterminated string");
            const char c = peek();
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c != '\\')
                return fail("Control character in a string");
            ++m_p;
            if (atEnd())
                return fail("Unterminated string");
            const char escape = peek();
            ++m_p;
            switch (escape) {
            case '"': out.append(QLatin1Char('"')); break;
            case '\\': out.append(QLatin1Char('\\')); break;
            case '/': out.append(QLatin1Char('/')); break;
            case 'b': out.append(QLatin1Char('\b')); break;
            case 'f': out.append(QLatin1Char('\f')); break;
            case 'n': out.append(QLatin1Char('\n')); break;
            case 'r': out.append(QLatin1Char('\r')); break;
            case 't': out.append(QLatin1Char('\t')); break;
            case 'u': {
                char32_t unit = 0;
                if (!parseHex4(unit))
                    return false;
                if (QChar::isLowSurrogate(unit))
                    return fail("Unpaired surrogate escape");
                if (QChar::isHighSurrogate(unit)) {
                    char32_t second = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return fail("Unpaired surrogate escape");
                    m_p += 2;
                    if (!parseHex4(second))
                        return false;
                    if (!QChar::isLowSurrogate(second))
                        return fail("Unpaired surrogate escape");
                    out.append(QChar(char16_t(unit)));
                    out.append(QChar(char16_t(second)));
                } else {
                    out.append(QChar(char16_t(unit)));
                }
                break;
            }
            default:
                --m_p;
                return fail("Invalid escape");
            }
        }
    }
};

// ---- Writing ---------------------------------------------------------------

void writeNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        throw JSONEncodingError("A non-finite number cannot be written as JSON");
    // Whole numbers in 64-bit range are written as integers (exact); the rest
    // in the shortest form that reads back as the same double.
    if (value == std::trunc(value) && std::fabs(value) < twoTo63) {
        out.append(QByteArray::number(static_cast<qint64>(value)));
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void writeString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const qsizetype n = text.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.append(hex[c >> 4]);
                    out.append(hex[c & 0xF]);
                } else {
                    out.append(char(c));
                }
            }
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), units[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    out.append('"');
}

void writeIndent(QByteArray &out, int level)
{
    out.append('\n');
    out.append(QByteArray(qsizetype(level) * 2, ' '));
}

} // namespace

// ---- Construction and access -------------------------------------------------

JSONValue::JSONValue() = default;
JSONValue::JSONValue(std::nullptr_t) {}
JSONValue::JSONValue(bool value) : m_payload(value) {}
JSONValue::JSONValue(double value) : m_payload(value) {}
JSONValue::JSONValue(int value) : m_payload(static_cast<double>(value)) {}
JSONValue::JSONValue(qint64 value) : m_payload(static_cast<double>(value)) {}
JSONValue::JSONValue(const QString &value) : m_payload(value) {}
JSONValue::JSONValue(const char *utf8) : m_payload(QString::fromUtf8(utf8)) {}
JSONValue::JSONValue(const Array &value) : m_payload(std::make_shared<const Array>(value)) {}
JSONValue::JSONValue(const Object &value) : m_payload(std::make_shared<const Object>(value)) {}
JSONValue::JSONValue(Array &&value) : m_payload(std::make_shared<const Array>(std::move(value))) {}
JSONValue::JSONValue(Object &&value) : m_payload(std::make_shared<const Object>(std::move(value))) {}

JSONValue::Type JSONValue::type() const
{
    return static_cast<Type>(m_payload.index());
}

std::optional<JSONValue> JSONValue::operator[](const QString &key) const
{
    const auto *object = std::get_if<std::shared_ptr<const Object>>(&m_payload);
    if (!object)
        return std::nullopt;
    const Object &members = **object;
    const auto it = members.constFind(key);
    if (it != members.cend())
        return it.value();
    // A canonically equivalent key is the same key.
    const Object normalised = normalisedKeys(members);
    const auto match = normalised.constFind(nfc(key));
    if (match != normalised.cend())
        return match.value();
    return std::nullopt;
}

std::optional<QString> JSONValue::string() const
{
    if (const auto *value = std::get_if<QString>(&m_payload))
        return *value;
    return std::nullopt;
}

std::optional<qint64> JSONValue::toInt() const
{
    const auto *value = std::get_if<double>(&m_payload);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    if (*value >= twoTo63)
        return std::numeric_limits<qint64>::max();
    if (*value <= -twoTo63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(*value); // truncates toward zero
}

std::optional<JSONValue::Array> JSONValue::array() const
{
    if (const auto *value = std::get_if<std::shared_ptr<const Array>>(&m_payload))
        return **value;
    return std::nullopt;
}

std::optional<JSONValue::Object> JSONValue::object() const
{
    if (const auto *value = std::get_if<std::shared_ptr<const Object>>(&m_payload))
        return **value;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolean() const
{
    if (const auto *value = std::get_if<bool>(&m_payload))
        return *value;
    return std::nullopt;
}

std::optional<double> JSONValue::number() const
{
    if (const auto *value = std::get_if<double>(&m_payload))
        return *value;
    return std::nullopt;
}

// ---- Encoding ----------------------------------------------------------------

void JSONValue::writeTo(QByteArray &out, int level) const
{
    const bool pretty = level >= 0;
    switch (type()) {
    case Type::Null:
        out.append("null");
        break;
    case Type::Bool:
        out.append(std::get<bool>(m_payload) ? "true" : "false");
        break;
    case Type::Number:
        writeNumber(out, std::get<double>(m_payload));
        break;
    case Type::String:
        writeString(out, std::get<QString>(m_payload));
        break;
    case Type::Array: {
        const Array &elements = *std::get<std::shared_ptr<const Array>>(m_payload);
        out.append('[');
        bool first = true;
        for (const JSONValue &element : elements) {
            if (!first)
                out.append(',');
            first = false;
            if (pretty)
                writeIndent(out, level + 1);
            element.writeTo(out, pretty ? level + 1 : -1);
        }
        if (pretty && !elements.isEmpty())
            writeIndent(out, level);
        out.append(']');
        break;
    }
    case Type::Object: {
        const Object &members = *std::get<std::shared_ptr<const Object>>(m_payload);
        out.append('{');
        bool first = true;
        // QMap keeps its keys sorted, which is the order pretty text wants.
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            if (pretty)
                writeIndent(out, level + 1);
            writeString(out, it.key());
            out.append(pretty ? " : " : ":");
            it.value().writeTo(out, pretty ? level + 1 : -1);
        }
        if (pretty && !members.isEmpty())
            writeIndent(out, level);
        out.append('}');
        break;
    }
    }
}

QByteArray JSONValue::compact() const
{
    QByteArray out;
    writeTo(out, -1);
    return out;
}

QString JSONValue::pretty() const
{
    QByteArray out;
    try {
        writeTo(out, 0);
    } catch (const JSONEncodingError &) {
        return {};
    }
    return QString::fromUtf8(out);
}

QString JSONValue::prettyCapped(int limit) const
{
    return capped(pretty(), limit);
}

QString JSONValue::capped(const QString &text, int limit)
{
    limit = std::max(limit, 0);
    // A character is at least one UTF-16 unit, so a short text needs no counting.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit)
            cut = finder.position();
    }
    if (count <= limit)
        return text;
    return text.left(cut) + QLatin1Char('\n') + QChar(0x2026) + QStringLiteral(" (") + QString::number(count - limit)
           + QStringLiteral(" more characters truncated in view)");
}

// ---- Decoding ----------------------------------------------------------------

std::optional<JSONValue> JSONValue::decode(QByteArrayView utf8, QString *error)
{
    Parser parser(utf8.data(), utf8.data() + utf8.size());
    auto result = parser.parseDocument();
    if (!result && error)
        *error = parser.error();
    return result;
}

// ---- Equality and hashing ----------------------------------------------------

bool operator==(const JSONValue &a, const JSONValue &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case JSONValue::Type::Null:
        return true;
    case JSONValue::Type::Bool:
        return std::get<bool>(a.m_payload) == std::get<bool>(b.m_payload);
    case JSONValue::Type::Number:
        return std::get<double>(a.m_payload) == std::get<double>(b.m_payload); // IEEE: 0 == -0, NaN != NaN
    case JSONValue::Type::String:
        return stringsEqual(std::get<QString>(a.m_payload), std::get<QString>(b.m_payload));
    case JSONValue::Type::Array: {
        // No shortcut on a shared payload: an array holding NaN is not equal to itself.
        const auto &x = *std::get<std::shared_ptr<const JSONValue::Array>>(a.m_payload);
        const auto &y = *std::get<std::shared_ptr<const JSONValue::Array>>(b.m_payload);
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (x[i] != y[i])
                return false;
        }
        return true;
    }
    case JSONValue::Type::Object: {
        const JSONValue::Object x = normalisedKeys(*std::get<std::shared_ptr<const JSONValue::Object>>(a.m_payload));
        const JSONValue::Object y = normalisedKeys(*std::get<std::shared_ptr<const JSONValue::Object>>(b.m_payload));
        if (x.size() != y.size())
            return false;
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || i.value() != j.value())
                return false;
        }
        return true;
    }
    }
    return false;
}

size_t JSONValue::hashValue(const JSONValue &value, size_t seed)
{
    size_t h = combine(seed, static_cast<size_t>(value.type()));
    switch (value.type()) {
    case JSONValue::Type::Null:
        return h;
    case JSONValue::Type::Bool:
        return combine(h, std::get<bool>(value.m_payload) ? 1 : 0);
    case JSONValue::Type::Number: {
        const double d = std::get<double>(value.m_payload);
        return combine(h, qHash(d == 0 ? 0.0 : d, seed));
    }
    case JSONValue::Type::String:
        return combine(h, qHash(nfc(std::get<QString>(value.m_payload)), seed));
    case JSONValue::Type::Array: {
        const auto &elements = *std::get<std::shared_ptr<const JSONValue::Array>>(value.m_payload);
        h = combine(h, static_cast<size_t>(elements.size()));
        for (const JSONValue &element : elements)
            h = combine(h, qHash(element, seed));
        return h;
    }
    case JSONValue::Type::Object: {
        const JSONValue::Object members = normalisedKeys(*std::get<std::shared_ptr<const JSONValue::Object>>(value.m_payload));
        // A sum of member hashes does not depend on the order members are visited in.
        size_t sum = 0;
        for (auto it = members.cbegin(); it != members.cend(); ++it)
            sum += combine(qHash(it.key(), seed), qHash(it.value(), seed));
        return combine(combine(h, static_cast<size_t>(members.size())), sum);
    }
    }
    return h;
}
