#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <optional>

// The editable form of a Block model profile, and the body that stores it.
// The four number settings stay text as typed: the backend checks them.
struct BlockModelProfileDraft
{
    static inline const QString newID = QStringLiteral("new");
    static inline const QString defaultBaseURL = QStringLiteral("http://localhost:1234/v1");

    QString id = newID; // "new": not stored yet
    QString name;
    QString model;
    QString api = QStringLiteral("openai"); // "openai", "anthropic" or "gemini"
    QString baseURL = defaultBaseURL;
    QString apiKey;        // a new key typed here; never filled from a stored profile
    bool hasAPIKey = false; // the stored profile has a key
    bool clearAPIKey = false;
    QString timeout = QStringLiteral("180");
    QString maxTokens = QStringLiteral("2048");
    QString contextTokens = QStringLiteral("32768");
    QString temperature = QStringLiteral("0.1");
    bool thinking = false;

    // A new draft (no record), or one filled from a stored profile's record:
    // members of the wrong type fall back; "timeout" and "temperature" read
    // as the shortest text of the number with a fraction ("60.0", "0.2"),
    // the token counts as whole numbers; "base_url" is empty when missing.
    explicit BlockModelProfileDraft(const std::optional<JSONValue> &record = std::nullopt);

    bool isNew() const { return id == newID; }
    // The save body: every text as typed, the two flags as booleans, "id" only
    // for a stored profile.
    JSONValue payload() const;

    friend bool operator==(const BlockModelProfileDraft &, const BlockModelProfileDraft &) = default;
};
