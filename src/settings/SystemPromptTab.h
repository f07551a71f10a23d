#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppButton;
class AppSettings;
class PromptVariablesCard;
class QLabel;
class QPlainTextEdit;
class SettingsPage;
class SettingsViewState;
class SurfaceCard;

// The System Prompt section: the five prompt texts the backend hands to its
// models, each edited in place with a button that puts its built-in text
// back, and the prompt variables card. Every edit is stored at once.
class SystemPromptTab : public QWidget
{
    Q_OBJECT

public:
    enum class Prompt { system, toolUsage, flow, context, trimmer };
    static const QList<Prompt> &prompts();

    SystemPromptTab(AppSettings *settings, SettingsViewState *state, QWidget *parent = nullptr);

    SettingsPage *page() const { return m_page; }
    SurfaceCard *card(Prompt prompt) const;
    QPlainTextEdit *editor(Prompt prompt) const;
    AppButton *restoreButton(Prompt prompt) const;
    QLabel *titleLabel(Prompt prompt) const;
    PromptVariablesCard *variablesCard() const { return m_variables; }

    // An editor's text exactly as typed: blocks joined by "\n", non-breaking
    // spaces kept (QPlainTextEdit::toPlainText() turns them into spaces).
    static QString editorText(const QPlainTextEdit *editor);

private:
    struct Card
    {
        Prompt prompt;
        SurfaceCard *card = nullptr;
        QPlainTextEdit *editor = nullptr;
        AppButton *restore = nullptr;
        QLabel *title = nullptr;
    };

    Card buildCard(Prompt prompt);
    const Card *find(Prompt prompt) const;

    QPointer<AppSettings> m_settings;
    SettingsPage *m_page = nullptr;
    QList<Card> m_cards;
    PromptVariablesCard *m_variables = nullptr;
};
