#pragma once

#include "settings/RoleModelTab.h"

// The Trimmer Model section: the optional model that summarizes tool results
// once they outgrow a share of the free context, its connection, context
// window and trim threshold. It has no role preset: choosing a card sets the
// provider, protocol and base URL, and the texts do not follow the preset.
class TrimmerModelTab : public RoleModelTab
{
    Q_OBJECT

public:
    explicit TrimmerModelTab(AppSettings *settings, QWidget *parent = nullptr);

    QSlider *thresholdSlider() const { return m_threshold; }
    QLabel *thresholdValue() const { return m_thresholdValue; }
    QLabel *footerNote() const { return m_footer; }

    static inline const QString footerText = QStringLiteral(
        "Settings export as RAG_TRIMMER_LLM_* and RAG_TOOL_RESULT_TRIM_THRESHOLD. The context window exports as "
        "RAG_TRIMMER_LLM_CONTEXT_TOKENS. Configure the Trimmer Model prompt in System Prompt. Changes apply after "
        "restarting the backend. Trimming is inactive until a Model ID is configured.");

private:
    void addConnectionRows(SurfaceCard *card);
    QWidget *buildThreshold();
    QWidget *buildFooter();

    QSlider *m_threshold = nullptr;
    QLabel *m_thresholdValue = nullptr;
    QLabel *m_footer = nullptr;
};
