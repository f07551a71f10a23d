#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

// The configuration test: the backend tries one stage (chat, flow, context,
// trimmer or embedding) with the variables it would be started with under the
// current settings, without a restart. The body holds every provider key, so
// it is built, sent and dropped here and never logged or kept.
namespace ConfigurationTest {

inline const QString path = QStringLiteral("/model-settings/test");
inline constexpr double timeoutSeconds = 20;
inline const QString noResultMessage = QStringLiteral("No test result was returned.");

// {"stage": stage, "environment": {name: value, ...}}, every value a string.
JSONValue body(const QString &stage, const QMap<QString, QString> &environment);
// The reply's "message" when it is a string (an empty one too), else the
// no-result text.
QString resultMessage(const JSONValue &reply);
// Sends the test and returns what the alert shows: the result message, or the
// failure's description. Never throws.
QCoro::Task<QString> run(APIClient client, QString stage, QMap<QString, QString> environment);

} // namespace ConfigurationTest
