#pragma once

#include "chat/ChatMessage.h"
#include "chat/MessageMetrics.h"
#include "client/JSONValue.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// The backend's record of one chat turn and its parts. Decoding is lenient:
// a member of the wrong JSON type counts as missing, an element without a
// required member is left out of its list, every other member takes a fixed
// default. Ids of type QUuid are made fresh on every decode.

// One request to the chat model, with the tool budget it was given.
struct ChatLogModelRequest
{
    QUuid id = QUuid::createUuid();
    qint64 round = 0;
    QString systemPrompt;
    std::optional<qint64> toolCallsUsed;
    std::optional<qint64> toolCallsRemaining;
    std::optional<qint64> maxToolCalls;
    std::optional<qint64> toolRoundsUsed;
    std::optional<qint64> toolRoundsRemaining;
    std::optional<qint64> maxToolRounds;
    std::optional<qint64> contextRemaining;
    std::optional<qint64> toolDefinitionTokens;

    // Needs an integer "round" and a string "system_prompt".
    static std::optional<ChatLogModelRequest> fromJSON(const JSONValue &value);
    // The eight counters from a "tool_usage" object; all absent when it is none.
    void readToolUsage(const std::optional<JSONValue> &toolUsage);

    // One line on the tool budget, the pieces joined by "  ·  ": the tool
    // definitions' size, the call and round counters (only with all six), the
    // context left; without the counters, the "TOOL USAGE:" paragraph of the
    // system prompt stands in for them. Nothing when there is nothing to say.
    std::optional<QString> toolUsageSummary(const QLocale &locale = QLocale()) const;
};

// An explicit note of the model in one round.
struct ChatLogModelNote
{
    QUuid id = QUuid::createUuid();
    qint64 round = 0;
    QString text;
    QStringList toolNames;
    QString kind = QStringLiteral("model_output");

    // Needs an integer "round" and a string "text".
    static std::optional<ChatLogModelNote> fromJSON(const JSONValue &value);
};

// One tool call of the turn: the same record as a message's tool call.
using ChatLogTool = ToolCall;

// One trimmer call on one part of a tool result. Every value decodes, an
// element that is not an object to a part with all the defaults.
struct ChatLogToolTrimPart
{
    QUuid id = QUuid::createUuid();
    qint64 partNumber = 0;
    qint64 partCount = 0;
    QString toolName;
    QString toolCallId;
    std::optional<qint64> sourceTokensEstimate;
    std::optional<qint64> sourceChars;
    std::optional<qint64> targetTokens;
    std::optional<qint64> outputCapTokens;
    std::optional<qint64> outputTokensEstimate;
    QString status = QStringLiteral("unknown");
    bool modelCalled = false;
    QString systemPrompt;
    QString userPrompt;
    QString modelOutput;
    QString summary;
    std::optional<QString> error;

    static ChatLogToolTrimPart fromJSON(const JSONValue &value);
};

// The check, in one round, whether tool results had to be shortened.
struct ChatLogToolTrim
{
    QUuid id = QUuid::createUuid();
    qint64 round = 0;
    std::optional<qint64> beforeRound; // set by every decode
    QString trimmerModel;
    QString status = QStringLiteral("unknown");
    std::optional<double> threshold;
    std::optional<qint64> sourceTokensEstimate;
    std::optional<qint64> contextRemainingTokens;
    std::optional<qint64> trimLimitTokens;
    std::optional<qint64> trimmerContextTokens;
    QList<ChatLogToolTrimPart> parts;
    std::optional<QString> combinedSummary;
    std::optional<qint64> summaryTokensEstimate;
    std::optional<QString> message;

    // Needs an integer "round". With an integer "before_round" both are taken
    // as they are; without one, the trim was logged before round "round", and
    // belongs to the round before it (never below 1).
    static std::optional<ChatLogToolTrim> fromJSON(const JSONValue &value);
};

// The Flow model's decision for the turn.
struct ChatLogFlowModel
{
    QString model;
    bool enabled = false; // when not given: whether a model is named
    QString status = QStringLiteral("unknown");
    std::optional<QString> action;
    std::optional<QString> reason;
    std::optional<QString> flowId;
    std::optional<QString> flowName;
    std::optional<QString> error;

    // Needs an object with a string "model".
    static std::optional<ChatLogFlowModel> fromJSON(const std::optional<JSONValue> &value);
};

// One chat turn as the backend logged it (or as a running turn builds it).
struct ChatLog
{
    QString id;
    std::optional<QString> requestId;
    QString startedAt;
    std::optional<QString> completedAt;
    QString prompt;
    QString status = QStringLiteral("completed"); // free text: running, completed, stopped, error, ...
    QList<ChatLogModelNote> modelNotes;
    QList<ChatLogModelRequest> modelRequests;
    QList<ChatLogToolTrim> toolTrims;
    QList<ChatLogTool> tools;
    QString finalAnswer;
    std::optional<JSONValue> episodicContext; // a stored JSON null is kept
    std::optional<MessageMetrics> metrics;
    std::optional<ChatLogFlowModel> flowModel;

    // Nothing unless the value is an object with string "id", "started_at" and "prompt".
    static std::optional<ChatLog> fromJSON(const JSONValue &value);
    // The entries of an array in order, undecodable ones left out; not an array: empty.
    static QList<ChatLog> listFromJSON(const std::optional<JSONValue> &value);

    // The start time in the locale's medium date and short time, at local time
    // in `zone`; `startedAt` itself when it is not a strict internet date-time.
    QString dateLabel(const QLocale &locale = QLocale(), const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
};
