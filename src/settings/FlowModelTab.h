#pragma once

#include "settings/RoleModelTab.h"

// The Flow Model section: Flow recording, the provider of the dedicated Flow
// Model, its connection and its generation settings. The recording switch
// hides and disables nothing.
class FlowModelTab : public RoleModelTab
{
    Q_OBJECT

public:
    explicit FlowModelTab(AppSettings *settings, QWidget *parent = nullptr);

    QCheckBox *recordingToggle() const { return m_recording; }

    static inline const QString isolationNote =
        QStringLiteral("The Flow Model is isolated from Chat and only runs after a completed chat turn.");
    static inline const QString exportNote =
        QStringLiteral("Changes are exported to the existing RAG_FLOW_LLM_* backend settings and apply after restart. "
                       "Flow retrieval uses relevance search instead of a fixed library prefix.");

private:
    QWidget *buildRecording();
    QWidget *buildGeneration();

    QCheckBox *m_recording = nullptr;
};
