#pragma once

#include "settings/RoleModelTab.h"

// The Context Model section: the provider and connection of the model that
// keeps the chat's episodic memory, and the memory limits that decide how
// much of it the Context Model and the chat model see.
class ContextModelTab : public RoleModelTab
{
    Q_OBJECT

public:
    explicit ContextModelTab(AppSettings *settings, QWidget *parent = nullptr);

    // The unlabelled "Timeout" field beside the thinking toggle.
    QLineEdit *timeoutField() const { return m_timeout; }
    QWidget *memoryLimitsRow() const { return m_limits; }

    static inline const QString toolTraceNote =
        QStringLiteral("Each tool call/result pair is recorded as its own ContextModel turn; after the final "
                       "assistant response, the request progress and status are finalized.");
    static inline const QString exportNote =
        QStringLiteral("Changes export as RAG_CONTEXT_LLM_* and RAG_CONTEXT_* settings and apply after restart. The "
                       "main model receives only the current live turn plus this many prior episodic requests, not "
                       "the old transcript.");

private:
    QWidget *buildMemoryLimits();

    QLineEdit *m_timeout = nullptr;
    QWidget *m_limits = nullptr;
};
