#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <concepts>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

// The one in-memory form of every JSON document exchanged with the backend.
// An immutable value: copies share their payload, nothing is mutated in place.
// Object keys are normalised (NFC) when the object is made, so canonically
// equivalent keys are one key: a later one replaces an earlier one.
class JSONValue
{
public:
    // Declaration order matters: it is the case number fed to the hash.
    enum class Type { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    using Array = QList<JSONValue>;
    using Object = QMap<QString, JSONValue>; // keys unique; member order is not significant

    JSONValue() noexcept; // null
    JSONValue(std::nullptr_t);
    JSONValue(bool value);
    JSONValue(double value);
    JSONValue(int value);
    JSONValue(qint64 value);
    JSONValue(const QString &value);
    JSONValue(QString &&value) noexcept;
    JSONValue(const char *utf8);
    JSONValue(const Array &value);
    JSONValue(const Object &value);
    JSONValue(Array &&value);
    JSONValue(Object &&value);
    // Any other integer type (qsizetype, unsigned, ...) becomes a number.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t>
                 && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
    JSONValue(T value) : JSONValue(static_cast<double>(value))
    {
    }

    JSONValue(const JSONValue &other);
    JSONValue(JSONValue &&other) noexcept;
    JSONValue &operator=(const JSONValue &other);
    JSONValue &operator=(JSONValue &&other) noexcept;
    ~JSONValue();

    Type type() const { return m_type; }
    bool isNull() const { return type() == Type::Null; }

    // Accessors never convert between cases.
    std::optional<JSONValue> operator[](const QString &key) const; // member of an object, absent otherwise
    std::optional<QString> string() const;
    std::optional<qint64> toInt() const; // finite numbers only, clamped to 64 bits, truncated toward zero
    std::optional<Array> array() const;
    // Keys in NFC. The map is built on each call (members are kept in a flat
    // sorted list): to test for an object, compare type(); for one member, use [].
    std::optional<Object> object() const;
    std::optional<bool> boolean() const;
    std::optional<double> number() const;

    // Indented text: two spaces per level, "key" : value, keys sorted, "/" as is,
    // UTF-8; empty when the value cannot be encoded (as compact() cannot).
    QString pretty() const;
    // pretty, cut to `limit` user-perceived characters with a note of how many
    // were left out. Formatting stops soon after the limit: when the text goes
    // on past prettyCappedReach × limit bytes, the note says only that more
    // characters were left out (its cost follows the limit, not the value).
    QString prettyCapped(int limit) const;
    static constexpr int prettyCappedReach = 4;
    // The same cut for any text: the first `limit` grapheme clusters (CR LF counts
    // once), a line break and "\u2026 (N more characters truncated in view)".
    static QString capped(const QString &text, int limit);

    // Compact JSON for request bodies; whole numbers without a fraction.
    // Throws JSONEncodingError when the value holds a non-finite number.
    // A lone UTF-16 surrogate in a string is written as U+FFFD, as QString::toUtf8 does;
    // an object whose keys would then repeat cannot be encoded either.
    QByteArray compact() const;

    // Reads exactly one JSON value (surrounding whitespace allowed). Fails on
    // broken text, numbers beyond double range, invalid UTF-8 and nesting deeper
    // than maxDepth.
    static std::optional<JSONValue> decode(QByteArrayView utf8, QString *error = nullptr);
    static constexpr int maxDepth = 512;

    friend bool operator==(const JSONValue &a, const JSONValue &b);
    friend bool operator!=(const JSONValue &a, const JSONValue &b) { return !(a == b); }
    friend size_t qHash(const JSONValue &value, size_t seed = 0) { return hashValue(value, seed); }

private:
    friend class JSONParser;
    friend class JSONWriter;
    struct Member;
    using Members = QList<Member>; // sorted by key, keys unique and in NFC

    // A string, an array or an object is held as its implicitly shared Qt
    // container; all three are one pointer pair and a size.
    static constexpr std::size_t containerSize = 3 * sizeof(void *);

    explicit JSONValue(Members &&members) noexcept;
    template <typename T>
    const T &held() const
    {
        return *std::launder(reinterpret_cast<const T *>(m_data.bytes));
    }
    const QString &asString() const { return held<QString>(); }
    const Array &asArray() const { return held<Array>(); }
    const Members &asMembers() const { return held<Members>(); }
    bool holdsContainer() const { return m_type >= Type::String; }
    void copyFrom(const JSONValue &other);
    void release() noexcept;

    Type m_type = Type::Null;
    union Data {
        bool boolean;
        double number;
        alignas(void *) unsigned char bytes[containerSize];
    } m_data{};

    static size_t hashValue(const JSONValue &value, size_t seed);
};

struct JSONValue::Member
{
    QString key;
    JSONValue value;
};

// Qt's containers may be moved by copying their bytes: so may a value holding one.
inline JSONValue::JSONValue(JSONValue &&other) noexcept : m_type(other.m_type)
{
    std::memcpy(&m_data, &other.m_data, sizeof m_data);
    other.m_type = Type::Null;
}

inline JSONValue &JSONValue::operator=(JSONValue &&other) noexcept
{
    if (this != &other) {
        release();
        m_type = other.m_type;
        std::memcpy(&m_data, &other.m_data, sizeof m_data);
        other.m_type = Type::Null;
    }
    return *this;
}

inline JSONValue::JSONValue(const JSONValue &other) : m_type(Type::Null)
{
    copyFrom(other);
}

inline JSONValue &JSONValue::operator=(const JSONValue &other)
{
    if (this != &other) {
        JSONValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

inline JSONValue::~JSONValue()
{
    if (holdsContainer())
        release();
}

// Raised when a value holds a number JSON cannot express.
class JSONEncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
