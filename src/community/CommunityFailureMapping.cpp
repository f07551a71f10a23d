/*
 * Turns an unsuccessful service reply into an exception with readable text. validate() passes 2xx
 * replies, otherwise picks a message and code out of the body, checks both for the e-mail rate
 * limit and throws either the fixed advice or a CommunityHTTPError.
 */
#include "community/CommunityFailureMapping.h"

#include "client/Graphemes.h"
#include "client/JSONValue.h"
#include "community/CommunityErrors.h"

#include <QStringDecoder>

#include <optional>

namespace CommunityFailureMapping {

QString rateLimitAdvice()
{
    return QStringLiteral(
        "Supabase Auth has temporarily rate-limited confirmation emails. Do not retry Create account repeatedly. "
        "Check your inbox and spam folder for an earlier confirmation email, then sign in after confirming. If the "
        "email has not arrived, wait for the limit to reset before trying again. For ongoing use, configure custom "
        "SMTP in Supabase Dashboard \u2192 Authentication \u2192 Emails \u2192 SMTP Settings.");
}

namespace {

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error. The decoding runs on assignment to
    // text, so hasError() must come after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void validate(int status, QByteArrayView body)
{
    if (status >= 200 && status <= 299)
        return;

    const std::optional<JSONValue> parsed = JSONValue::decode(body);
    const bool isObject = parsed && parsed->type() == JSONValue::Type::Object;

    std::optional<QString> message;
    if (isObject) {
        // The first of these that holds text; an empty text ends the search too.
        for (const char *name : {"message", "error_description", "msg", "error"}) {
            if (const std::optional<JSONValue> member = (*parsed)[QLatin1String(name)]) {
                // A member that is not a string is passed over: {"message": 5, "msg": "Busy"}
                // gives "Busy".
                if (const std::optional<QString> text = member->string()) {
                    message = *text;
                    break;
                }
            }
        }
    }
    // A body without usable JSON text is shown as it is. An empty body is valid UTF-8 and stays
    // empty; only undecodable bytes become "Request failed".
    if (!message)
        message = strictUtf8(body).value_or(QStringLiteral("Request failed"));

    std::optional<QString> code;
    if (isObject) {
        if (const std::optional<JSONValue> member = (*parsed)[QStringLiteral("code")])
            code = member->string();
    }

    const QString trimmed = message->trimmed();
    // Code and message are joined so that either can match; the text is lowercased, so the phrases
    // must be lower case too.
    const QString search = (code.value_or(QString()) + u' ' + trimmed).toLower();
    for (const char *phrase : {"email rate limit exceeded", "over_email_send_rate_limit", "too many emails have been sent"}) {
        if (search.contains(QLatin1String(phrase)))
            throw AppError(rateLimitAdvice());
    }

    QString text = QStringLiteral("Community request failed (HTTP %1)").arg(status);
    if (code)
        text += QStringLiteral(" [code: %1]").arg(*code);
    // No service text (an empty body, a redirect): the sentence ends there, not on ": ".
    if (trimmed.isEmpty())
        text += QLatin1Char('.');
    else
        text += QStringLiteral(": ") + Graphemes::prefix(trimmed, messageLimit);
    // Status 400, code "x" and message "Bad" give "Community request failed (HTTP 400) [code: x]:
    // Bad". The length limit cuts only the service's part.
    throw CommunityHTTPError(status, code, text);
}

} // namespace CommunityFailureMapping
