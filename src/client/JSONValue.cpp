/*
 * Turns UTF-8 JSON text into JSONValue trees and back, and gives those trees access, equality and
 * hashing. JSONParser walks the bytes with one cursor and builds values bottom-up; JSONWriter
 * walks a tree recursively into one growing buffer. Objects are kept as flat member lists in NFC,
 * sorted by key and without repeats. The parser and the conversion from a map establish that
 * order, and lookup, comparison, hashing and pretty text depend on it. Strings, arrays and objects
 * live in raw storage inside the value, so the type tag must match what was constructed there.
 */
#include "client/JSONValue.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Exactly representable as a double, whereas the largest qint64, one less, is not and would round
// up to this. Range checks therefore compare against this bound and exclude it.
constexpr double twoTo63 = 9223372036854775808.0;

// Below U+0300 every text is already in NFC and nothing composes, so the
// (allocating) normalisation can be skipped for the common case.
bool mayNeedNormalising(const QString &text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        if (units[i] >= 0x300)
            return true;
    }
    return false;
}

// For text wholly below U+0300 this returns the same string, so the common case costs a scan and
// no new text.
QString nfc(const QString &text)
{
    return mayNeedNormalising(text) ? text.normalized(QString::NormalizationForm_C) : text;
}

bool stringsEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Both sides must be below U+0300 to settle it here. One is not enough: U+00E9 is below, yet
    // equals "e" followed by U+0301, which is not.
    if (!mayNeedNormalising(a) && !mayNeedNormalising(b))
        return false;
    return nfc(a) == nfc(b);
}

// The result depends on the order of calls, so swapping two array elements normally changes the
// hash.
size_t combine(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Compares UTF-16 code units, not a locale's order. Sorting, the binary search in operator[] and
// the in-order insertion in object() must all agree on this one ordering.
bool keyLess(const JSONValue::Object::key_type &a, const JSONValue::Object::key_type &b)
{
    return a < b;
}

// Orders members by key; of equal keys the last one stays. Returns the new count.
template <typename Member>
qsizetype sortMembers(Member *first, qsizetype count)
{
    Member *const last = first + count;
    // True for an equal pair as well as a descending one, so the scan below finds repeats and
    // disorder in a single pass.
    const auto notAscending = [](const Member &a, const Member &b) { return !keyLess(a.key, b.key); };
    if (std::adjacent_find(first, last, notAscending) == last)
        return count; // the usual case: already in order, no repeats
    // Must be stable: equal keys have to stay in input order for the last of them to win below.
    std::stable_sort(first, last, [](const Member &a, const Member &b) { return keyLess(a.key, b.key); });
    // Compacts in place. With a=1, b=2, a=3 the sorted order is a=1, a=3, b=2; a=3 overwrites a=1,
    // b=2 moves to index 1, and 2 is returned. Entries past the returned count are leftovers that
    // the caller must drop.
    qsizetype kept = 0;
    for (Member *it = first; it != last; ++it) {
        if (kept > 0 && first[kept - 1].key == it->key)
            first[kept - 1] = std::move(*it);
        else if (first + kept != it)
            first[kept++] = std::move(*it);
        else
            ++kept;
    }
    return kept;
}

} // namespace

// ---- Reading ---------------------------------------------------------------

class JSONParser
{
public:
    // Keeps pointers into the input, also in the key cache, so the bytes must outlive the parser.
    // The cursor is not rewound, so one parser reads one document.
    JSONParser(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    // A number beyond double range reads as null instead of failing the text.
    void setOutOfRangeAsNull(bool enabled) { m_outOfRangeAsNull = enabled; }

    std::optional<JSONValue> parseDocument()
    {
        JSONValue value;
        skipWhitespace();
        if (!parseValue(value, 0))
            return std::nullopt;
        skipWhitespace();
        // Makes "1 2" an error, and also catches what a value leaves behind: "01" is read as 0 and
        // the remaining "1" is rejected here.
        if (m_p != m_end) {
            fail("Unexpected text after the JSON value");
            return std::nullopt;
        }
        return value;
    }

    // Empty until a parse has failed.
    QString error() const { return m_error; }

private:
    using Member = JSONValue::Member;

    const char *m_begin;
    // The cursor; it stays within m_begin and m_end, and error offsets are measured from m_begin
    // in bytes.
    const char *m_p;
    const char *m_end;
    QString m_error;
    bool m_outOfRangeAsNull = false;
    // Containers being read keep their elements here until they close, so
    // that each is allocated once at its final size.
    std::vector<JSONValue> m_elements;
    // Like m_elements, used as a stack shared by all nesting levels: each container remembers the
    // size at its start and owns what lies above it.
    std::vector<Member> m_members;
    std::vector<char16_t> m_text; // a string with escapes, as it is read

    // Documents repeat their keys: one text per distinct key, shared.
    struct KeySlot
    {
        // Points at the key's raw bytes in the input, after the opening quote; null marks an
        // unused slot.
        const char *bytes = nullptr;
        qsizetype size = 0;
        QString key;
    };
    // Each key has one possible slot, chosen by its hash. Two keys meeting in a slot replace each
    // other, which costs a second decoding but gives no wrong result.
    static constexpr qsizetype keySlots = 256;
    static constexpr qsizetype longestCachedKey = 48;
    std::array<KeySlot, keySlots> m_keys;

    // Returns false so that callers can fail and return in one statement. The offset is taken from
    // m_p, so a caller that wants to point at a certain byte sets m_p first.
    bool fail(const char *what)
    {
        // The first message stays, being the closest to the cause.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at offset %2").arg(QLatin1StringView(what)).arg(m_p - m_begin);
        return false;
    }

    bool atEnd() const { return m_p == m_end; }
    // Reads without a check: the caller must have ruled out the end of input.
    char peek() const { return *m_p; }

    void skipWhitespace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool expectLiteral(std::string_view literal)
    {
        // The length is compared first so that a cut literal such as "nul" is not read past the
        // end. What follows the literal is left to the caller, which rejects the "x" of "nullx".
        if (size_t(m_end - m_p) < literal.size() || std::string_view(m_p, literal.size()) != literal)
            return fail("Invalid literal");
        m_p += literal.size();
        return true;
    }

    // Expects the cursor on the value's first character, with whitespace already skipped. The
    // depth is the number of containers around this value.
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
            // The outermost container gets depth 1, so maxDepth nested containers are accepted and
            // one more fails.
            return parseArray(out, depth + 1);
        case '{':
            return parseObject(out, depth + 1);
        default:
            // A leading "+" or "." is not the start of a JSON number and falls through to the
            // error.
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                double number = 0;
                if (!parseNumber(number))
                    return false;
                // Parsing makes no NaN of its own: it marks a number beyond range.
                out = std::isnan(number) ? JSONValue() : JSONValue(number);
                return true;
            }
            return fail("Unexpected character");
        }
    }

    bool parseArray(JSONValue &out, int depth)
    {
        // Each level of nesting is a level of recursion here, so the limit also bounds the stack
        // used by hostile or broken input.
        if (depth > JSONValue::maxDepth)
            return fail("Nesting too deep");
        ++m_p; // [
        skipWhitespace();
        // The empty array is settled before the loop, because the loop demands a value after "["
        // and after each comma. That is why "[1,]" fails.
        if (!atEnd() && peek() == ']') {
            ++m_p;
            out = JSONValue(JSONValue::Array());
            return true;
        }
        // For [1,[2,3]] the inner array starts with base 1, takes 2 and 3 off the stack, shrinks
        // it back to 1, and is then pushed by the outer array as its second element.
        const std::size_t base = m_elements.size();
        for (;;) {
            skipWhitespace();
            // A local rather than a slot in m_elements: reading a nested array pushes to that
            // vector and may move its storage.
            JSONValue element;
            if (!parseValue(element, depth))
                return false;
            m_elements.push_back(std::move(element));
            skipWhitespace();
            if (atEnd())
                return fail("Unexpected end of input in an array");
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == ']') {
                ++m_p;
                JSONValue::Array elements;
                elements.reserve(qsizetype(m_elements.size() - base));
                for (std::size_t i = base; i < m_elements.size(); ++i)
                    elements.append(std::move(m_elements[i]));
                // Drops the moved-from entries but keeps the vector's capacity for the next array.
                m_elements.resize(base);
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
        skipWhitespace();
        if (!atEnd() && peek() == '}') {
            ++m_p;
            // Members, not Array, is what makes this an empty object.
            out = JSONValue(JSONValue::Members());
            return true;
        }
        const std::size_t base = m_members.size();
        for (;;) {
            skipWhitespace();
            // Also rejects a trailing comma, since "}" is not a quote.
            if (atEnd() || peek() != '"')
                return fail("Expected a string key");
            QString key;
            if (!parseKey(key))
                return false;
            skipWhitespace();
            if (atEnd() || peek() != ':')
                return fail("Expected ':'");
            ++m_p;
            skipWhitespace();
            JSONValue value;
            if (!parseValue(value, depth))
                return false;
            m_members.push_back(Member{std::move(key), std::move(value)});
            skipWhitespace();
            if (atEnd())
                return fail("Unexpected end of input in an object");
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == '}') {
                ++m_p;
                // A repeated key (in any Unicode form): the last one wins.
                const qsizetype count = sortMembers(m_members.data() + base, qsizetype(m_members.size() - base));
                // Allocated after repeats are merged, so the size is that of the distinct keys.
                JSONValue::Members members;
                members.reserve(count);
                for (qsizetype i = 0; i < count; ++i)
                    members.append(std::move(m_members[base + i]));
                // Removes this object's whole range, including the leftovers beyond count that
                // merging produced.
                m_members.resize(base);
                out = JSONValue(std::move(members));
                return true;
            }
            return fail("Expected ',' or '}'");
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Plain integers of up to 15 digits take a short path. Everything else is checked against the
    // JSON grammar by hand and then converted by from_chars, whose own grammar differs slightly
    // and would, for instance, accept "1.".
    bool parseNumber(double &out)
    {
        const char *start = m_p;
        // Most numbers are small integers, exact in a double: read them directly.
        {
            const char *p = m_p;
            const bool negative = *p == '-';
            if (negative)
                ++p;
            const char *digits = p;
            std::uint64_t value = 0;
            // Stops after 16 digits, which is enough to know that the number is too long for this
            // path. Fifteen digits stay below 2^53 and are therefore exact.
            while (p != m_end && isDigit(*p) && p - digits < 16) {
                value = value * 10 + std::uint64_t(*p - '0');
                ++p;
            }
            const qsizetype count = p - digits;
            // A lone "-", a leading zero as in "01", a fraction, an exponent or a longer number
            // leaves m_p untouched and goes to the full path, which reports any error.
            if (count > 0 && count < 16 && !(count > 1 && *digits == '0')
                && (p == m_end || (*p != '.' && *p != 'e' && *p != 'E' && !isDigit(*p)))) {
                m_p = p;
                // Negated after conversion, so "-0" gives -0.0; an integer zero would lose the
                // sign.
                out = negative ? -double(value) : double(value);
                return true;
            }
        }
        if (peek() == '-')
            ++m_p;
        if (atEnd())
            return fail("Invalid number");
        const char *intStart = m_p;
        // Nothing may follow a leading zero in the integer part; digits after it are left unread
        // for the caller to reject.
        if (peek() == '0') {
            ++m_p;
        } else if (isDigit(peek())) {
            while (!atEnd() && isDigit(peek()))
                ++m_p;
        } else {
            return fail("Invalid number");
        }
        const char *intEnd = m_p;
        // Both ends start equal, so a number without a fraction has an empty fraction range in the
        // search below.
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
                // Further digits are consumed but no longer counted once the exponent reaches a
                // thousand million. The largest value that can result is 9999999999, far from
                // overflowing.
                if (exponent < 1000000000)
                    exponent = exponent * 10 + (peek() - '0');
                ++m_p;
            }
            if (negative)
                exponent = -exponent;
        }

        double value = 0;
        // Independent of the locale. On a range error the value is left unmodified, so the result
        // has to be worked out separately.
        const auto result = std::from_chars(start, m_p, value);
        if (result.ec == std::errc::result_out_of_range) {
            // Out of range is either too large or too small in magnitude; find
            // out which from the position of the first significant digit.
            long long magnitude = 0;
            bool found = false;
            for (const char *c = intStart; c != intEnd; ++c) {
                if (*c != '0') {
                    // The power of ten of the first significant digit: "123" gives 2.
                    magnitude = intEnd - c - 1;
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (const char *c = fracStart; c != fracEnd; ++c) {
                    if (*c != '0') {
                        // Negative for fractions: in "0.05" the 5 is at index 1 of the fraction,
                        // giving -2.
                        magnitude = -(c - fracStart) - 1;
                        break;
                    }
                }
            }
            // The sign is enough, as doubles only run out hundreds of powers of ten away from 1.
            // "1e400" gives 0 + 400 and is too large; "0.001e-400" gives -3 - 400 and becomes
            // zero.
            if (magnitude + exponent > 0)
                return outOfRange(out);
            // Too small to tell from zero: the nearest double is zero.
            value = *start == '-' ? -0.0 : 0.0;
        } else if (result.ec != std::errc() || result.ptr != m_p) {
            return fail("Invalid number");
        }
        if (!std::isfinite(value))
            return outOfRange(out);
        out = value;
        return true;
    }

    // In the lenient mode this succeeds with NaN, which parseValue turns into null. The cursor is
    // already past the number, so reading goes on behind it, and in the strict mode the offset
    // reported is the number's end.
    bool outOfRange(double &out)
    {
        if (!m_outOfRangeAsNull)
            return fail("Number out of range");
        out = std::numeric_limits<double>::quiet_NaN();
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

    // The end of the run of bytes a string holds as they are: the first quote,
    // backslash or control character, or the end of input. `ascii` tells
    // whether the run is plain ASCII.
    static const char *plainRun(const char *p, const char *end, bool &ascii)
    {
        // Collects the top bits of the bytes passed; it stays zero exactly when all of them are
        // ASCII.
        unsigned high = 0;
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        // A byte equals its unsigned minimum with 0x1F only if it is at most 0x1F. The unsigned
        // form matters: a signed comparison would take bytes from 0x80 up for control characters.
        const __m128i control = _mm_set1_epi8(0x1F);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
            const unsigned mask = unsigned(_mm_movemask_epi8(special));
            // The mask takes the top bit of each byte, which is set just for non-ASCII bytes.
            const unsigned nonAscii = unsigned(_mm_movemask_epi8(bytes));
            if (mask != 0) {
                // Bit i stands for byte i, so the lowest set bit is the first byte that ends the
                // run.
                const int at = __builtin_ctz(mask);
                // Counts only bytes before the stop: with at = 3 the mask is 7. Non-ASCII bytes
                // behind the closing quote must not affect this string.
                high |= nonAscii & ((1u << at) - 1);
                ascii = high == 0;
                return p + at;
            }
            high |= nonAscii;
            p += 16;
        }
#endif
        // Handles the last bytes, fewer than sixteen where the vector loop is built in, and
        // otherwise the whole run.
        for (; p != end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            high |= c & 0x80;
        }
        ascii = high == 0;
        return p;
    }

    // Checked UTF-8 in [p, end) as UTF-16 at out; the end of what was written,
    // or null with m_p at the offending byte.
    char16_t *decodeUtf8(const char *p, const char *end, char16_t *out)
    {
        // Plain char may be signed, which would make the comparisons with 0x80 and above fail. The
        // caller provides room for one unit per input byte; that suffices because no sequence
        // yields more units than it has bytes.
        const auto byte = [](const char *at) { return static_cast<unsigned char>(*at); };
        while (p != end) {
#if defined(__SSE2__)
            // Plain ASCII sixteen bytes at a time.
            while (end - p >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                if (_mm_movemask_epi8(bytes) != 0)
                    break;
                const __m128i zero = _mm_setzero_si128();
                // Interleaving with zero bytes widens each ASCII byte to a 16-bit unit, the low
                // eight here and the high eight next.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
                p += 16;
                out += 16;
            }
            if (p == end)
                break;
#endif
            const unsigned char lead = byte(p);
            if (lead < 0x80) {
                *out++ = lead;
                ++p;
                // Back to the top, where sixteen bytes at a time are tried again after each single
                // character.
                continue;
            }
            int length = 0;
            unsigned char low = 0x80, high = 0xBF; // range of the second byte
            char32_t code = 0;
            // C0 and C1 are left out because they could only begin overlong forms.
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
                code = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                code = lead & 0x0F;
                if (lead == 0xE0)
                    low = 0xA0; // overlong
                else if (lead == 0xED)
                    high = 0x9F; // UTF-16 surrogates
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                code = lead & 0x07;
                if (lead == 0xF0)
                    low = 0x90; // overlong
                else if (lead == 0xF4)
                    high = 0x8F; // beyond U+10FFFF
            } else {
                // Reached for a stray continuation byte, for C0 and C1, and for F5 and above,
                // which would lie beyond U+10FFFF.
                m_p = p;
                fail("Invalid UTF-8");
                return nullptr;
            }
            // The length test comes first and guards the reads after it. A sequence cut off by the
            // closing quote fails here, since the end passed in is the end of the run.
            if (end - p < length || byte(p + 1) < low || byte(p + 1) > high) {
                m_p = p;
                fail("Invalid UTF-8");
                return nullptr;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (byte(p + 1) & 0x3F);
            for (int i = 2; i < length; ++i) {
                if (byte(p + i) < 0x80 || byte(p + i) > 0xBF) {
                    m_p = p;
                    fail("Invalid UTF-8");
                    return nullptr;
                }
                code = (code << 6) | (byte(p + i) & 0x3F);
            }
            p += length;
            if (code >= 0x10000) {
                *out++ = QChar::highSurrogate(code);
                *out++ = QChar::lowSurrogate(code);
            } else {
                *out++ = char16_t(code);
            }
        }
        return out;
    }

    // A key: distinct short keys are read once per document, all in NFC.
    bool parseKey(QString &out)
    {
        // The cursor is on the opening quote and stays there until a path is chosen, since
        // parseString expects it there too.
        const char *start = m_p + 1;
        bool ascii = false;
        const char *stop = plainRun(start, m_end, ascii);
        const qsizetype size = stop - start;
        // Keys with escapes, long keys and unterminated ones are read without the cache;
        // parseString reports whatever is wrong with them.
        if (stop == m_end || *stop != '"' || size > longestCachedKey) {
            if (!parseString(out))
                return false;
            if (mayNeedNormalising(out))
                out = out.normalized(QString::NormalizationForm_C);
            return true;
        }
        // Hashes the raw bytes, before decoding. Two spellings of one key, composed and
        // decomposed, may thus fill two slots, but both hold the same NFC text.
        std::uint32_t hash = 2166136261u;
        for (const char *c = start; c != stop; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        KeySlot &slot = m_keys[hash % keySlots];
        // The bytes are compared as well, since different keys can share a slot. A hit skips
        // validation because the same bytes were decoded successfully before.
        if (slot.bytes && slot.size == size && std::memcmp(slot.bytes, start, size_t(size)) == 0) {
            out = slot.key;
            m_p = stop + 1;
            return true;
        }
        if (!parseString(out))
            return false;
        if (mayNeedNormalising(out))
            out = out.normalized(QString::NormalizationForm_C);
        // Filled only after decoding and normalising succeeded, so a slot never holds a key that
        // was rejected.
        slot.bytes = start;
        slot.size = size;
        slot.key = out;
        return true;
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. Lone surrogates
    // are refused both as raw UTF-8 and as escapes, so parsed text is well-formed UTF-16.
    bool parseString(QString &out)
    {
        ++m_p; // opening quote
        const char *start = m_p;
        bool ascii = false;
        const char *stop = plainRun(start, m_end, ascii);
        if (stop != m_end && *stop == '"') {
            // No escapes: the string is made from the input in one step.
            if (ascii) {
                // ASCII is a subset of Latin-1, so widening each byte is a full decoding.
                out = QString::fromLatin1(start, stop - start);
            } else {
                // Sized by the byte count, the upper bound, and shortened to the units really
                // written.
                QString text(stop - start, Qt::Uninitialized);
                char16_t *begin = reinterpret_cast<char16_t *>(text.data());
                char16_t *end = decodeUtf8(start, stop, begin);
                if (!end)
                    return false;
                text.truncate(end - begin);
                out = std::move(text);
            }
            m_p = stop + 1;
            return true;
        }

        // One buffer serves all strings, because a string is finished before another begins.
        m_text.clear();
        // Each turn decodes one plain run, which may be empty, and then handles the one character
        // that ended it: the closing quote, an escape or an error.
        for (;;) {
            if (stop != start) {
                const std::size_t at = m_text.size();
                m_text.resize(at + std::size_t(stop - start));
                // The address is taken after the resize, which may have moved the storage.
                char16_t *end = decodeUtf8(start, stop, m_text.data() + at);
                if (!end)
                    return false;
                m_text.resize(std::size_t(end - m_text.data()));
            }
            m_p = stop;
            if (atEnd())
                return fail("Unterminated string");
            const char c = peek();
            if (c == '"') {
                ++m_p;
                out = QString(reinterpret_cast<const QChar *>(m_text.data()), qsizetype(m_text.size()));
                return true;
            }
            // A run ends only at a quote, a backslash, a control character or the end of input;
            // with the others excluded, this is a control character.
            if (c != '\\')
                return fail("Control character in a string");
            ++m_p;
            if (atEnd())
                return fail("Unterminated string");
            const char escape = peek();
            ++m_p;
            switch (escape) {
            case '"': m_text.push_back(u'"'); break;
            case '\\': m_text.push_back(u'\\'); break;
            case '/': m_text.push_back(u'/'); break;
            case 'b': m_text.push_back(u'\b'); break;
            case 'f': m_text.push_back(u'\f'); break;
            case 'n': m_text.push_back(u'\n'); break;
            case 'r': m_text.push_back(u'\r'); break;
            case 't': m_text.push_back(u'\t'); break;
            case 'u': {
                char32_t unit = 0;
                if (!parseHex4(unit))
                    return false;
                // A low half may only come second; a valid one is consumed together with its high
                // half below.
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
                    m_text.push_back(char16_t(unit));
                    m_text.push_back(char16_t(second));
                } else {
                    m_text.push_back(char16_t(unit));
                }
                break;
            }
            default:
                // Steps back so that the offset in the message points at the unknown escape
                // character.
                --m_p;
                return fail("Invalid escape");
            }
            start = m_p;
            stop = plainRun(start, m_end, ascii);
        }
    }
};

// ---- Writing ---------------------------------------------------------------

class JSONWriter
{
public:
    // Thrown once more than the bytes asked for by stopAfter() are written.
    struct Stopped
    {
    };

    explicit JSONWriter(bool pretty) : m_pretty(pretty) {}

    // Stop writing soon after `bytes` bytes: what is written then ends on a
    // whole character, though a string may be cut inside.
    void stopAfter(qsizetype bytes) { m_stop = bytes; }

    // The level only controls indentation. It may throw JSONEncodingError or Stopped midway; what
    // was written so far stays in the buffer.
    void write(const JSONValue &value, int level)
    {
        // Checked before each value, so a long run of short elements also ends soon after the
        // stop.
        if (m_stop >= 0 && m_size > m_stop)
            throw Stopped{};
        switch (value.type()) {
        case JSONValue::Type::Null:
            append("null", 4);
            break;
        case JSONValue::Type::Bool:
            if (value.m_data.boolean)
                append("true", 4);
            else
                append("false", 5);
            break;
        case JSONValue::Type::Number:
            writeNumber(value.m_data.number);
            break;
        case JSONValue::Type::String:
            writeStringUpToStop(value.asString());
            break;
        case JSONValue::Type::Array: {
            const JSONValue::Array &elements = value.asArray();
            put('[');
            bool first = true;
            for (const JSONValue &element : elements) {
                if (!first)
                    put(',');
                first = false;
                if (m_pretty)
                    writeIndent(level + 1);
                write(element, level + 1);
            }
            // An empty container stays on one line, as "[]".
            if (m_pretty && !elements.isEmpty())
                writeIndent(level);
            put(']');
            break;
        }
        case JSONValue::Type::Object: {
            const JSONValue::Members &members = value.asMembers();
            put('{');
            bool first = true;
            bool replaced = false;
            // Members are kept sorted by key, which is the order pretty text wants.
            for (const JSONValue::Member &member : members) {
                if (!first)
                    put(',');
                first = false;
                if (m_pretty)
                    writeIndent(level + 1);
                // The call stands on the left of the "or" on purpose: the other way round, keys
                // after the first replaced one would not be written at all.
                replaced = writeStringUpToStop(member.key) || replaced;
                if (m_pretty)
                    append(" : ", 3);
                else
                    put(':');
                write(member.value, level + 1);
            }
            // The comparison of all keys is costly and needed only when a replacement could have
            // made two of them alike.
            if (replaced)
                checkKeysStayDistinct(members);
            if (m_pretty && !members.isEmpty())
                writeIndent(level);
            put('}');
            break;
        }
        }
    }

    // Cuts off the unused room. The counter is not reset, so the writer is finished after this.
    QByteArray take()
    {
        m_buffer.truncate(m_size);
        return std::move(m_buffer);
    }

private:
    QByteArray m_buffer;
    // Bytes written so far; m_buffer.size() is the room available and is usually larger.
    qsizetype m_size = 0;
    qsizetype m_stop = -1; // none
    bool m_pretty;

    // Room for n more bytes; the returned pointer is valid until the next call.
    char *room(qsizetype n)
    {
        // Doubling keeps the total copying proportional to the output. With 256 bytes of room and
        // 250 used, a request for 10 gives 512, and one for 1000 gives 1250.
        if (m_buffer.size() - m_size < n)
            m_buffer.resize(std::max({m_buffer.size() * 2, m_size + n, qsizetype(256)}));
        return m_buffer.data() + m_size;
    }

    void put(char c)
    {
        *room(1) = c;
        ++m_size;
    }

    void append(const char *text, qsizetype n)
    {
        std::memcpy(room(n), text, size_t(n));
        m_size += n;
    }

    void writeIndent(int level)
    {
        // A line break and two spaces per level: level 2 takes 5 bytes.
        const qsizetype n = 1 + qsizetype(level) * 2;
        char *p = room(n);
        *p = '\n';
        std::memset(p + 1, ' ', size_t(n - 1));
        m_size += n;
    }

    void writeNumber(double value)
    {
        // NaN and infinity have no JSON form. compact() lets this exception through, while
        // pretty() and prettyCapped() turn it into an empty string.
        if (!std::isfinite(value))
            throw JSONEncodingError("A non-finite number cannot be written as JSON");
        // Room for either form: the longest shortest-form double takes 24 characters, and a 64-bit
        // integer at most 20.
        char *p = room(32);
        // Whole numbers in 64-bit range are written as integers (exact); the rest
        // in the shortest form that reads back as the same double.
        const auto result = value == std::trunc(value) && std::fabs(value) < twoTo63
            ? std::to_chars(p, p + 32, static_cast<qint64>(value))
            : std::to_chars(p, p + 32, value);
        m_size += result.ptr - p;
    }

    // Writes a quoted string as UTF-8; returns whether a lone surrogate had to
    // be replaced by U+FFFD.
    bool writeString(QStringView text, bool closed = true)
    {
        static const char hex[] = "0123456789abcdef";
        const qsizetype n = text.size();
        const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
        // Reserved once for the worst case, so the writes through out need no checks: 3 units
        // reserve 20 bytes. m_size moves only at the end, by what was really used.
        char *const begin = room(6 * n + 2); // the longest form of a unit is \u00XX
        char *out = begin;
        bool replaced = false;
        *out++ = '"';
        qsizetype i = 0;
        while (i < n) {
#if defined(__SSE2__)
            // Eight units at a time while they are ASCII that needs no escape.
            const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
            const __m128i quote = _mm_set1_epi16('"');
            const __m128i backslash = _mm_set1_epi16('\\');
            const __m128i space = _mm_set1_epi16(0x20);
            while (n - i >= 8) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
                // Flags quotes, backslashes, units below 0x20 and units with any bit above the low
                // seven. The signed comparison also catches units from 0x8000 up, which is
                // harmless as the last test flags them anyway.
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi16(chunk, quote), _mm_cmpeq_epi16(chunk, backslash)),
                    _mm_or_si128(_mm_cmplt_epi16(chunk, space),
                                 _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(chunk, notAscii), _mm_setzero_si128()),
                                               _mm_set1_epi32(-1))));
                // One flagged unit sends the loop to the single-unit code below, after which eight
                // units are tried again from the next position.
                if (_mm_movemask_epi8(special) != 0)
                    break;
                // Narrows the eight units to bytes; values below 0x80 pass unchanged.
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(chunk, chunk));
                out += 8;
                i += 8;
            }
            if (i == n)
                break;
#endif
            char32_t c = units[i++];
            if (c < 0x80) {
                switch (c) {
                case '"': *out++ = '\\'; *out++ = '"'; break;
                case '\\': *out++ = '\\'; *out++ = '\\'; break;
                case '\b': *out++ = '\\'; *out++ = 'b'; break;
                case '\f': *out++ = '\\'; *out++ = 'f'; break;
                case '\n': *out++ = '\\'; *out++ = 'n'; break;
                case '\r': *out++ = '\\'; *out++ = 'r'; break;
                case '\t': *out++ = '\\'; *out++ = 't'; break;
                default:
                    if (c < 0x20) {
                        std::memcpy(out, "\\u00", 4);
                        out[4] = hex[c >> 4];
                        out[5] = hex[c & 0xF];
                        out += 6;
                    } else {
                        *out++ = char(c);
                    }
                }
                continue;
            }
            // The index is already past the high half, so units[i] is its possible partner; the
            // bound keeps a high half at the very end from reading further.
            if (QChar::isHighSurrogate(c) && i < n && QChar::isLowSurrogate(units[i])) {
                c = QChar::surrogateToUcs4(char16_t(c), units[i]);
                ++i;
            } else if (QChar::isSurrogate(c)) {
                c = 0xFFFD;
                replaced = true;
            }
            if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            } else {
                *out++ = char(0xF0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3F));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            }
        }
        // Left open for a string that was cut at the stop.
        if (closed)
            *out++ = '"';
        m_size += out - begin;
        return replaced;
    }

    // A string, cut (without its closing quote) when it would pass the stop.
    bool writeStringUpToStop(const QString &text)
    {
        if (m_stop >= 0) {
            if (m_size > m_stop)
                throw Stopped{};
            // Every unit takes at least one byte: this many pass the stop.
            const qsizetype enough = m_stop - m_size + 2;
            // With a stop of 64 and 60 bytes written, enough is 6: the quote and six units make at
            // least 67 bytes, which passes the stop. A huge string thus costs only its beginning.
            if (text.size() > enough) {
                writeString(QStringView(text).left(enough), false);
                throw Stopped{};
            }
        }
        return writeString(text);
    }

    // Distinct keys can meet once lone surrogates become U+FFFD: such an
    // object has no faithful JSON form.
    static void checkKeysStayDistinct(const JSONValue::Members &members)
    {
        // Compares the keys as they are written. A lone U+D800 and a lone U+D801 are different
        // keys here but both come out as U+FFFD, and a reader would see a repeated key.
        std::vector<QByteArray> keys;
        keys.reserve(size_t(members.size()));
        for (const JSONValue::Member &member : members) {
            JSONWriter writer(false);
            writer.writeString(member.key);
            keys.push_back(writer.take());
        }
        // Needed despite the sorted members, because replacement and UTF-8 byte order can both
        // change the sequence.
        std::sort(keys.begin(), keys.end());
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
            throw JSONEncodingError("Two keys of an object become the same text in UTF-8");
    }
};

// ---- Construction and access -------------------------------------------------

namespace {

// An object's members from a map: keys in NFC, sorted, canonically equivalent
// keys merged (the later in the map's order wins).
template <typename Members, typename Map>
Members membersOf(Map &&object)
{
    Members members;
    members.reserve(object.size());
    // A map's keys are already sorted and distinct, so the members need sorting only if
    // normalising changed one of them.
    bool renamed = false;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        QString key = it.key();
        if (mayNeedNormalising(key)) {
            QString normalised = key.normalized(QString::NormalizationForm_C);
            if (normalised != key) {
                key = std::move(normalised);
                renamed = true;
            }
        }
        members.append({std::move(key), it.value()});
    }
    // If the map holds both "e" with U+0301 and U+00E9, the two become one key; U+00E9 comes later
    // in the map, so its value stays.
    if (renamed)
        members.resize(sortMembers(members.data(), members.size()));
    return members;
}

} // namespace

JSONValue::JSONValue() noexcept = default;
JSONValue::JSONValue(std::nullptr_t) {}

JSONValue::JSONValue(bool value) : m_type(Type::Bool)
{
    m_data.boolean = value;
}

JSONValue::JSONValue(double value) : m_type(Type::Number)
{
    m_data.number = value;
}

JSONValue::JSONValue(int value) : JSONValue(static_cast<double>(value)) {}
// Integers beyond 2^53 are rounded to the nearest double: 9007199254740993 is stored as
// 9007199254740992.
JSONValue::JSONValue(qint64 value) : JSONValue(static_cast<double>(value)) {}

JSONValue::JSONValue(const QString &value) : m_type(Type::String)
{
    // Constructs the string inside the raw storage; it is not destroyed by itself, and release()
    // has to do it according to m_type.
    new (m_data.bytes) QString(value);
}

JSONValue::JSONValue(QString &&value) noexcept : m_type(Type::String)
{
    new (m_data.bytes) QString(std::move(value));
}

// Without this overload a string literal would become a Bool, as C++ prefers the built-in
// pointer-to-bool conversion to one through QString.
JSONValue::JSONValue(const char *utf8) : JSONValue(QString::fromUtf8(utf8)) {}

JSONValue::JSONValue(const Array &value) : m_type(Type::Array)
{
    new (m_data.bytes) Array(value);
}

JSONValue::JSONValue(Array &&value) : m_type(Type::Array)
{
    new (m_data.bytes) Array(std::move(value));
}

JSONValue::JSONValue(const Object &value) : JSONValue(membersOf<Members>(value)) {}
JSONValue::JSONValue(Object &&value) : JSONValue(membersOf<Members>(value)) {}

// Takes the list as it is. The caller must pass keys in NFC, sorted by keyLess and without
// repeats, or lookup and comparison give wrong answers.
JSONValue::JSONValue(Members &&members) noexcept : m_type(Type::Object)
{
    new (m_data.bytes) Members(std::move(members));
}

// Constructs over the storage without destroying what was there, so this value must hold no
// string, array or object when it is called.
void JSONValue::copyFrom(const JSONValue &other)
{
    // All three containers share the same bytes, so each must fit them in size and alignment; a
    // mismatch stops the build.
    static_assert(sizeof(QString) == containerSize && sizeof(Array) == containerSize
                  && sizeof(Members) == containerSize);
    static_assert(alignof(QString) <= alignof(Data) && alignof(Array) <= alignof(Data)
                  && alignof(Members) <= alignof(Data));
    switch (other.m_type) {
    case Type::String:
        new (m_data.bytes) QString(other.asString());
        break;
    case Type::Array:
        new (m_data.bytes) Array(other.asArray());
        break;
    case Type::Object:
        new (m_data.bytes) Members(other.asMembers());
        break;
    default:
        m_data = other.m_data;
    }
    // Set after the construction, so that the tag does not announce a container before it exists.
    m_type = other.m_type;
}

void JSONValue::release() noexcept
{
    switch (m_type) {
    case Type::String:
        std::launder(reinterpret_cast<QString *>(m_data.bytes))->~QString();
        break;
    case Type::Array:
        std::launder(reinterpret_cast<Array *>(m_data.bytes))->~Array();
        break;
    case Type::Object:
        std::launder(reinterpret_cast<Members *>(m_data.bytes))->~Members();
        break;
    default:
        break;
    }
    // Makes a second call harmless, since Null has nothing to destroy.
    m_type = Type::Null;
}

// An empty result means a missing key or a value that is not an object. A key present with null
// gives an optional that holds a null value.
std::optional<JSONValue> JSONValue::operator[](const QString &key) const
{
    if (m_type != Type::Object)
        return std::nullopt;
    const Members &members = asMembers();
    const auto find = [&members](const QString &wanted) -> const Member * {
        // Relies on the members being sorted. It yields the first key not less than the wanted
        // one, so equality still has to be checked.
        const auto it = std::lower_bound(members.cbegin(), members.cend(), wanted,
                                         [](const Member &member, const QString &k) { return keyLess(member.key, k); });
        return it != members.cend() && it->key == wanted ? &*it : nullptr;
    };
    // The key is tried as given first, which spares the normalisation for most lookups.
    if (const Member *member = find(key))
        return member->value;
    // A canonically equivalent key is the same key.
    if (mayNeedNormalising(key)) {
        if (const Member *member = find(key.normalized(QString::NormalizationForm_C)))
            return member->value;
    }
    return std::nullopt;
}

std::optional<QString> JSONValue::string() const
{
    if (m_type == Type::String)
        return asString();
    return std::nullopt;
}

// Saturates instead of failing: 1e300 gives the largest qint64. NaN and infinity give no value.
std::optional<qint64> JSONValue::toInt() const
{
    if (m_type != Type::Number || !std::isfinite(m_data.number))
        return std::nullopt;
    const double value = m_data.number;
    // Converting a double at or beyond this bound to qint64 would be undefined, so it must be
    // caught before the cast; -2.7 passes both tests and gives -2.
    if (value >= twoTo63)
        return std::numeric_limits<qint64>::max();
    if (value <= -twoTo63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value); // truncates toward zero
}

std::optional<JSONValue::Array> JSONValue::array() const
{
    if (m_type == Type::Array)
        return asArray();
    return std::nullopt;
}

std::optional<JSONValue::Object> JSONValue::object() const
{
    if (m_type != Type::Object)
        return std::nullopt;
    // Builds a new map on each call, so changing it does not change this value; for a single key
    // operator[] is cheaper.
    Object object;
    for (const Member &member : asMembers())
        object.insert(object.cend(), member.key, member.value); // in order: appends
    return object;
}

// No conversion between types: the number 1 is not a boolean here.
std::optional<bool> JSONValue::boolean() const
{
    if (m_type == Type::Bool)
        return m_data.boolean;
    return std::nullopt;
}

std::optional<double> JSONValue::number() const
{
    if (m_type == Type::Number)
        return m_data.number;
    return std::nullopt;
}

// ---- Encoding ----------------------------------------------------------------

QByteArray JSONValue::compact() const
{
    // An exception for a non-finite number or for colliding keys reaches the caller.
    JSONWriter writer(false);
    writer.write(*this, 0);
    return writer.take();
}

QString JSONValue::pretty() const
{
    JSONWriter writer(true);
    try {
        writer.write(*this, 0);
    } catch (const JSONEncodingError &) {
        // An empty text can only mean failure, since every value writes at least one character.
        return {};
    }
    return QString::fromUtf8(writer.take());
}

QString JSONValue::prettyCapped(int limit) const
{
    limit = std::max(limit, 0);
    // Formatting stops a little past the limit, so a long value costs what
    // its first characters do. A text that ends within the first
    // prettyCappedReach × limit bytes is counted whole for the note.
    qsizetype budget = qsizetype(limit) * prettyCappedReach + 64;
    // Each turn formats from the beginning with a larger budget, until the text ends or enough
    // characters are certain.
    for (;;) {
        JSONWriter writer(true);
        writer.stopAfter(budget);
        try {
            writer.write(*this, 0);
            // The text ended before the stop, so the exact number of hidden characters can be
            // given.
            return capped(QString::fromUtf8(writer.take()), limit);
        } catch (const JSONEncodingError &) {
            return {};
        } catch (const JSONWriter::Stopped &) {
        }
        QString partial = QString::fromUtf8(writer.take());
        // The last character may be cut short (a string cut between the two
        // halves of a pair) and may change the boundary before it: only
        // what comes before it is sure.
        partial.chop(partial.size() >= 2 && partial.back().isLowSurrogate() ? 2 : 1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, partial);
        qsizetype count = 0;
        while (count < limit && finder.toNextBoundary() != -1)
            ++count;
        // The boundary must lie before the end of the partial text, because a character touching
        // the end might continue in what was not formatted. The total is unknown here, hence a
        // note without a number.
        if (count == limit && finder.position() < partial.size())
            return partial.left(finder.position()) + QLatin1Char('\n') + QChar(0x2026)
                   + QStringLiteral(" (more characters truncated in view)");
        // Characters of many units each: look further.
        budget *= 2;
    }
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
    // Goes on past the limit to count the whole text. With limit 3 and 10 characters, the first
    // three are kept and the note says 7 more.
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit)
            cut = finder.position();
    }
    // Reached when the text has more units than the limit but not more characters, as with emoji
    // or combining marks.
    if (count <= limit)
        return text;
    return text.left(cut) + QLatin1Char('\n') + QChar(0x2026) + QStringLiteral(" (") + QString::number(count - limit)
           + QStringLiteral(" more characters truncated in view)");
}

// ---- Decoding ----------------------------------------------------------------

std::optional<JSONValue> JSONValue::decode(QByteArrayView utf8, QString *error)
{
    // The parser only reads the caller's bytes; the resulting value holds its own texts and does
    // not depend on them afterwards.
    JSONParser parser(utf8.data(), utf8.data() + utf8.size());
    auto result = parser.parseDocument();
    // The error text is written only on failure; after a success it keeps what it held.
    if (!result && error)
        *error = parser.error();
    return result;
}

// Declared where it is used (the chat stream): the same as JSONValue::decode,
// except that a number beyond double range reads as null, so that one such
// member does not lose the rest of the text.
std::optional<JSONValue> decodeKeepingOutOfRange(QByteArrayView utf8);

std::optional<JSONValue> decodeKeepingOutOfRange(QByteArrayView utf8)
{
    JSONParser parser(utf8.data(), utf8.data() + utf8.size());
    parser.setOutOfRangeAsNull(true);
    // Here 1e999 reads as null, while 1e-999 is zero in both modes. Other errors still fail the
    // text, and their message is dropped.
    return parser.parseDocument();
}

// ---- Equality and hashing ----------------------------------------------------

bool operator==(const JSONValue &a, const JSONValue &b)
{
    // Values of different types are unequal, so true is not 1 and null is not an empty string.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case JSONValue::Type::Null:
        return true;
    case JSONValue::Type::Bool:
        return a.m_data.boolean == b.m_data.boolean;
    case JSONValue::Type::Number:
        return a.m_data.number == b.m_data.number; // IEEE: 0 == -0, NaN != NaN
    case JSONValue::Type::String:
        return stringsEqual(a.asString(), b.asString());
    case JSONValue::Type::Array: {
        // No shortcut on a shared payload: an array holding NaN is not equal to itself.
        const JSONValue::Array &x = a.asArray();
        const JSONValue::Array &y = b.asArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (x[i] != y[i])
                return false;
        }
        return true;
    }
    case JSONValue::Type::Object: {
        // Keys are in NFC and sorted on both sides.
        const JSONValue::Members &x = a.asMembers();
        const JSONValue::Members &y = b.asMembers();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            // Plain comparison suffices for the keys; string values are not normalised when stored
            // and go through stringsEqual instead.
            if (x[i].key != y[i].key || x[i].value != y[i].value)
                return false;
        }
        return true;
    }
    }
    return false;
}

// Must follow operator==: whatever compares equal there has to give the same hash here for the
// same seed.
size_t JSONValue::hashValue(const JSONValue &value, size_t seed)
{
    size_t h = combine(seed, static_cast<size_t>(value.type()));
    switch (value.type()) {
    case JSONValue::Type::Null:
        return h;
    case JSONValue::Type::Bool:
        return combine(h, value.m_data.boolean ? 1 : 0);
    case JSONValue::Type::Number: {
        const double d = value.m_data.number;
        // 0.0 and -0.0 compare equal, so both are hashed as 0.0.
        return combine(h, qHash(d == 0 ? 0.0 : d, seed));
    }
    case JSONValue::Type::String:
        // Hashes the normalised text, because canonically equivalent strings compare equal.
        return combine(h, qHash(nfc(value.asString()), seed));
    case JSONValue::Type::Array: {
        const JSONValue::Array &elements = value.asArray();
        h = combine(h, static_cast<size_t>(elements.size()));
        for (const JSONValue &element : elements)
            h = combine(h, qHash(element, seed));
        return h;
    }
    case JSONValue::Type::Object: {
        // The members are sorted, so the hash does not depend on the order in which an object was
        // written or filled.
        const JSONValue::Members &members = value.asMembers();
        h = combine(h, static_cast<size_t>(members.size()));
        for (const JSONValue::Member &member : members)
            h = combine(h, combine(qHash(member.key, seed), qHash(member.value, seed)));
        return h;
    }
    }
    return h;
}
