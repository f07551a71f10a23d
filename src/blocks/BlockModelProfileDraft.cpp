/*
 * Turns a stored profile record into editable text, and the edited form back into a save body. The
 * constructor reads each member by its type and falls back where that fails; payload() sends the
 * texts without parsing them. The id ties the two together, as it decides whether the body names a
 * stored profile.
 */
#include "blocks/BlockModelProfileDraft.h"

#include "chat/JSONMembers.h"
#include "client/EnvironmentValues.h"

namespace {

QString floatText(const JSONValue &record, const QString &key, const QString &fallback)
{
    const auto value = JSONMembers::number(record, key);
    return value ? EnvironmentValues::pythonFloatRepr(*value) : fallback;
}

QString wholeText(const JSONValue &record, const QString &key, const QString &fallback)
{
    const auto value = JSONMembers::integer(record, key);
    return value ? QString::number(*value) : fallback;
}

} // namespace

BlockModelProfileDraft::BlockModelProfileDraft(const std::optional<JSONValue> &record)
{
    // Without a record the initial values in the header stand, such as timeout "180" and the
    // default base URL; a record that lacks these members gives "180.0" and an empty URL instead.
    if (!record)
        return;
    const JSONValue &r = *record;
    // A record without a string id counts as new, so payload() leaves the id out.
    id = JSONMembers::string(r, QStringLiteral("id")).value_or(newID);
    name = JSONMembers::string(r, QStringLiteral("name")).value_or(QString());
    model = JSONMembers::string(r, QStringLiteral("model")).value_or(QString());
    api = JSONMembers::string(r, QStringLiteral("api")).value_or(QStringLiteral("openai"));
    baseURL = JSONMembers::string(r, QStringLiteral("base_url")).value_or(QString());
    apiKey.clear();
    hasAPIKey = JSONMembers::boolean(r, QStringLiteral("has_api_key")).value_or(false);
    clearAPIKey = false;
    timeout = floatText(r, QStringLiteral("timeout"), QStringLiteral("180.0"));
    maxTokens = wholeText(r, QStringLiteral("max_tokens"), QStringLiteral("2048"));
    contextTokens = wholeText(r, QStringLiteral("context_tokens"), QStringLiteral("32768"));
    temperature = floatText(r, QStringLiteral("temperature"), QStringLiteral("0.1"));
    thinking = JSONMembers::boolean(r, QStringLiteral("thinking")).value_or(false);
}

JSONValue BlockModelProfileDraft::payload() const
{
    // Number settings go out as strings, so "abc" typed as the timeout reaches the backend
    // unchanged.
    JSONValue::Object body{
        {QStringLiteral("name"), name},
        {QStringLiteral("model"), model},
        {QStringLiteral("api"), api},
        {QStringLiteral("base_url"), baseURL},
        {QStringLiteral("api_key"), apiKey},
        {QStringLiteral("timeout"), timeout},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("context_tokens"), contextTokens},
        {QStringLiteral("temperature"), temperature},
        {QStringLiteral("clear_api_key"), clearAPIKey},
        {QStringLiteral("thinking"), thinking},
    };
    if (!isNew())
        body.insert(QStringLiteral("id"), id);
    return JSONValue(std::move(body));
}
