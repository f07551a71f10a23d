#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"

#include <QRegularExpression>

#include <array>

namespace {

// Private-key blocks, cloud access-key ids, GitHub tokens, Supabase secret
// keys, model-provider secret keys, and quoted secret-looking values assigned
// to credential words (placeholders such as "your_..." or "<...>" pass).
constexpr std::array<const char *, 6> credentialPatterns = {
    R"(-----BEGIN (?:RSA |EC |OPENSSH |DSA |PGP )?PRIVATE KEY)",
    R"(\bAKIA[0-9A-Z]{16}\b)",
    R"(\b(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{30,})\b)",
    R"(\bsb_secret_[A-Za-z0-9_-]{20,}\b)",
    R"(\bsk-[A-Za-z0-9_-]{24,}\b)",
    R"(\b(?:api[_-]?key|client[_-]?secret|access[_-]?token|password|secret)\b\s*[:=]\s*["'])"
    R"((?!\s*(?:\$\{|<|your_|example|replace[_-]?me|change[_-]?me|redacted|placeholder))[^"'\r\n]{16,}["'])",
};

// Compiled once per thread: a compiled expression is not shared between the
// reader's worker threads.
const QList<QRegularExpression> &compiledPatterns()
{
    thread_local const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const char *pattern : credentialPatterns) {
            list.append(QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption
                                                                            | QRegularExpression::UseUnicodePropertiesOption));
        }
        return list;
    }();
    for (const QRegularExpression &pattern : patterns) {
        if (!pattern.isValid())
            throw AppError(pattern.errorString());
    }
    return patterns;
}

[[noreturn]] void credentialsFound(const QString &path)
{
    throw AppError(QStringLiteral("Potential credentials or private-key material were detected in ") + path
                   + QStringLiteral(". Nothing was installed."));
}

void scan(const QList<QRegularExpression> &patterns, const QString &text, const QString &path)
{
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            credentialsFound(path);
    }
}

} // namespace

void CommunityPackageInstaller::detectPotentialSecrets(const QString &text, const QString &path)
{
    scan(compiledPatterns(), text, path);
}

void CommunityPackageInstaller::detectJSONSecrets(const JSONValue &value, const QString &path)
{
    const QList<QRegularExpression> &patterns = compiledPatterns();
    // An explicit stack: a hostile document's depth costs memory, not the call stack.
    QList<JSONValue> stack{value};
    while (!stack.isEmpty()) {
        const JSONValue current = stack.takeLast();
        switch (current.type()) {
        case JSONValue::Type::String:
            scan(patterns, *current.string(), path);
            break;
        case JSONValue::Type::Array: {
            const JSONValue::Array elements = *current.array();
            for (const JSONValue &element : elements)
                stack.append(element);
            break;
        }
        case JSONValue::Type::Object: {
            const JSONValue::Object members = *current.object();
            for (auto it = members.cbegin(); it != members.cend(); ++it) {
                // A member read as an assignment, so the quoted-value rule sees it.
                if (const std::optional<QString> text = it.value().string())
                    scan(patterns, it.key() + QStringLiteral(" = \"") + *text + QLatin1Char('"'), path);
                stack.append(it.value());
            }
            break;
        }
        case JSONValue::Type::Null:
        case JSONValue::Type::Bool:
        case JSONValue::Type::Number:
            break;
        }
    }
}
