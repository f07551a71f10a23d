// JSONValue: whatever decodes is written back (compact and pretty) to text that
// decodes equal; an object built from arbitrary keys either encodes to text
// with as many members or refuses to encode.

#include "client/JSONValue.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char *what, const QByteArray &text = {})
{
    std::fprintf(stderr, "%s\n%s\n", what, text.left(2000).constData());
    std::abort();
}

// Every member is found by its key in any Unicode form, and nothing else is.
void checkLookups(const JSONValue &value)
{
    if (const std::optional<JSONValue::Array> elements = value.array()) {
        for (const JSONValue &element : *elements)
            checkLookups(element);
        return;
    }
    const std::optional<JSONValue::Object> members = value.object();
    if (!members)
        return;
    for (auto it = members->cbegin(); it != members->cend(); ++it) {
        for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
            const std::optional<JSONValue> found = value[it.key().normalized(form)];
            if (!found || *found != it.value())
                fault("a member is not found by its key", value.compact());
        }
        checkLookups(it.value());
    }
}

void checkRoundTrip(const JSONValue &value)
{
    checkLookups(value);
    QByteArray compact;
    try {
        compact = value.compact();
    } catch (const JSONEncodingError &) {
        fault("a decoded value cannot be encoded");
    }
    const std::optional<JSONValue> again = JSONValue::decode(compact);
    if (!again || *again != value)
        fault("compact text does not decode equal", compact);
    if (qHash(*again) != qHash(value))
        fault("equal values hash differently", compact);
    if (again->compact() != compact)
        fault("compact text changes on a second round", compact);
    const QByteArray pretty = value.pretty().toUtf8();
    const std::optional<JSONValue> fromPretty = JSONValue::decode(pretty);
    if (!fromPretty || *fromPretty != value)
        fault("pretty text does not decode equal", pretty);
}

// Keys from the input read as UTF-16 and cut at U+0000, lone surrogates and all.
void checkBuiltObject(const std::uint8_t *data, std::size_t size)
{
    JSONValue::Object object;
    QString key;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            object.insert(key, JSONValue(qint64(object.size())));
            key.clear();
        } else {
            key.append(QChar(unit));
        }
    }
    object.insert(key, JSONValue(true));
    const JSONValue value(object);
    const qsizetype members = value.object()->size();
    QByteArray compact;
    try {
        compact = value.compact();
    } catch (const JSONEncodingError &) {
        return;
    }
    const std::optional<JSONValue> again = JSONValue::decode(compact);
    if (!again || !again->object() || again->object()->size() != members)
        fault("an encoded object does not keep its members", compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<JSONValue> value = JSONValue::decode(text))
        checkRoundTrip(*value);
    checkBuiltObject(data, size);
    return 0;
}
