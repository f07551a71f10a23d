/*
 * Measures and paints a provider tile that is itself a clickable button. The three public
 * constructors pass the fields of their preset to one private constructor, and from then on the
 * kinds of card differ only where m_variant is tested. Sizing goes from the trailing marks to the
 * text width, then to the subtitle height and the card height; paintEvent() uses the same helpers,
 * so measuring and drawing agree. As the check mark takes room from the text, a change of
 * selection can change the height, which setSelected() reports to the surrounding layout.
 */
#include "settings/ProviderCard.h"

#include "platform/Icons.h"
#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Distances in pixels, shared by the size helpers and paintEvent(), so a change here moves both
// together.
constexpr int padding = 10;
constexpr int symbolBox = 30;
constexpr int symbolGap = 10;
constexpr int nameGap = 2;
constexpr int trailingGap = 8;
constexpr int keyMarkSize = 12;
constexpr int checkMarkSize = 16;
constexpr int markGap = 6;
constexpr qreal cornerRadius = 10;

} // namespace

ProviderCard::ProviderCard(Variant variant, QString id, QString name, QString subtitle, QString icon,
                           bool requiresKey, bool selected, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_variant(variant), m_id(std::move(id)), m_name(std::move(name)),
      m_subtitle(std::move(subtitle)), m_icon(std::move(icon)), m_requiresKey(requiresKey), m_selected(selected)
{
    // The parameters were moved from in the initializer list, so the members are read here.
    setText(m_name);
    setAccessibleName(m_name);
    // One provider of several; the check mark drawn on the one in use is its state.
    AccessibleChoice::mark(this, AccessibleChoice::Kind::radio, [this] { return m_selected; });
    setAccessibleDescription(m_subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Calling an empty std::function throws, so without an action the click stays unconnected.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

ProviderCard::ProviderCard(const LLMProviderPreset &provider, bool selected, std::function<void()> action,
                           QWidget *parent)
    : ProviderCard(Variant::llm, provider.id, provider.name, provider.subtitle, provider.icon, provider.requiresKey,
                   selected, std::move(action), parent)
{
}

ProviderCard::ProviderCard(const EmbeddingProviderPreset &provider, bool selected, std::function<void()> action,
                           QWidget *parent)
    : ProviderCard(Variant::embedding, provider.id, provider.name, provider.subtitle, provider.icon,
                   provider.requiresKey, selected, std::move(action), parent)
{
}

ProviderCard::ProviderCard(const RerankerProviderPreset &provider, bool selected, std::function<void()> action,
                           QWidget *parent)
    : ProviderCard(Variant::reranker, provider.id, provider.name, provider.subtitle, provider.icon,
                   provider.requiresKey, selected, std::move(action), parent)
{
}

void ProviderCard::setSelected(bool selected)
{
    // An unchanged state ends here, so a caller can set a whole row of cards in a loop without
    // needless layouts or accessibility notices.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The check mark takes 22 or 24 pixels from the text, which can wrap a subtitle onto another
    // line, so a repaint alone is not enough.
    updateGeometry();
    update();
    // Sent after m_selected is stored, because the state function given to
    // AccessibleChoice::mark() reads that member.
    AccessibleChoice::stateChanged(this);
}

bool ProviderCard::showsKeyMark() const
{
    return m_requiresKey && m_variant != Variant::embedding;
}

QFont ProviderCard::nameFont() const
{
    return AppFont::style(AppFont::TextStyle::Subheadline, QFont::DemiBold);
}

QFont ProviderCard::subtitleFont() const
{
    return AppFont::style(m_variant == Variant::llm ? AppFont::TextStyle::Caption2 : AppFont::TextStyle::Caption);
}

// The room the marks take from the text, including the gap before them. Both marks give 8 + 12 + 6
// + 16 = 42, the check mark alone 24 and the key mark alone 20; with neither, the gap goes too and
// the result is 0.
int ProviderCard::trailingWidth() const
{
    int width = 0;
    if (showsKeyMark())
        width += keyMarkSize;
    if (showsCheckMark())
        width += (width ? markGap : 0) + checkMarkSize;
    return width ? trailingGap + width : 0;
}

int ProviderCard::textWidth(int cardWidth) const
{
    // A card 220 wide leaves 220 - 20 - 30 - 10 = 160 for the text without marks and 118 with
    // both. The floor of 20 keeps the width positive on very narrow cards.
    return std::max(20, cardWidth - 2 * padding - symbolBox - symbolGap - trailingWidth());
}

int ProviderCard::subtitleHeight(int textWidth) const
{
    const QFontMetrics metrics(subtitleFont());
    // An empty subtitle still counts as one line, so its card is as high as one with a one-line
    // subtitle.
    if (!wrapsSubtitle() || m_subtitle.isEmpty())
        return metrics.height();
    // The 10000 only leaves the height open for wrapping; the height of the wrapped text is what
    // comes back.
    return metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_subtitle).height();
}

int ProviderCard::heightForWidth(int width) const
{
    const int text = QFontMetrics(nameFont()).height() + nameGap + subtitleHeight(textWidth(width));
    // The symbol sets the lower limit: a card is at least 10 + 30 + 10 = 50 high, however small
    // the fonts are.
    return 2 * padding + std::max(symbolBox, text);
}

QSize ProviderCard::sizeHint() const
{
    // The name asks for its full width but at least 120, so a card without marks wants 180 or
    // more. The height is worked out for at least 220; heightForWidth() answers for the width the
    // card really gets.
    const int width = 2 * padding + symbolBox + symbolGap
        + std::max(QFontMetrics(nameFont()).horizontalAdvance(m_name), 120) + trailingWidth();
    return {width, heightForWidth(std::max(width, 220))};
}

QSize ProviderCard::minimumSizeHint() const
{
    // Keeps 40 pixels for the text, which makes 100 without marks and 142 with both.
    return {2 * padding + symbolBox + symbolGap + 40 + trailingWidth(), heightForWidth(220)};
}

QString ProviderCard::shownSubtitle() const
{
    if (wrapsSubtitle())
        return m_subtitle;
    return QFontMetrics(subtitleFont()).elidedText(m_subtitle, Qt::ElideRight, textWidth(width()));
}

void ProviderCard::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ProviderCard::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ProviderCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor tint = m_selected ? AppTheme::accent() : AppTheme::secondaryText();

    // The tile: a faint accent fill and a stronger accent outline when
    // selected, a faint grey (language-model cards) or nothing otherwise.
    QColor fill = Qt::transparent;
    if (m_selected)
        fill = AppTheme::withOpacity(AppTheme::accent(), 0.08);
    else if (m_variant == Variant::llm)
        fill = AppTheme::withOpacity(Qt::black, 0.03);
    // Tested after the resting fill so that hovering replaces it, while a selected card keeps its
    // accent fill under the pointer.
    if (m_hovering && !m_selected)
        fill = AppTheme::hover();
    painter.fillPath(continuousRoundedRect(tile, cornerRadius), fill);
    const qreal outline = m_selected && m_variant == Variant::llm ? 1.5 : 1.0;
    strokeInside(painter, tile, cornerRadius, outline,
                 m_selected ? AppTheme::withOpacity(AppTheme::accent(), 0.7) : AppTheme::border());
    // Painted after the outline and over it, so focus shows on selected and unselected cards
    // alike.
    if (hasFocus()) {
        strokeInside(painter, tile, cornerRadius, 2, AppTheme::withOpacity(AppTheme::accent(), 0.5));
    }

    // The symbol in its rounded square.
    const int midY = height() / 2;
    // In a card 50 high the middle is 25 and the square spans 10 to 40. The inset of 7 on each
    // side below leaves 16 by 16 for the symbol.
    const QRectF square(padding, midY - symbolBox / 2.0, symbolBox, symbolBox);
    painter.fillPath(continuousRoundedRect(square, 7), AppTheme::withOpacity(tint, 0.12));
    Icons::paint(painter, square.adjusted(7, 7, -7, -7), m_icon, tint, 2.25);

    // Name over subtitle.
    const int textLeft = padding + symbolBox + symbolGap;
    // The same calculation heightForWidth() uses, so the subtitle wraps here as it did when it was
    // measured.
    const int available = textWidth(width());
    const QFontMetrics nameMetrics(nameFont());
    const int subtitleH = subtitleHeight(available);
    const int blockHeight = nameMetrics.height() + nameGap + subtitleH;
    int y = midY - blockHeight / 2;
    painter.setFont(nameFont());
    painter.setPen(AppTheme::text());
    painter.drawText(QRect(textLeft, y, available, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, available));
    y += nameMetrics.height() + nameGap;
    painter.setFont(subtitleFont());
    painter.setPen(AppTheme::secondaryText());
    if (wrapsSubtitle())
        painter.drawText(QRect(textLeft, y, available, subtitleH), Qt::AlignLeft | Qt::TextWordWrap, m_subtitle);
    else
        painter.drawText(QRect(textLeft, y, available, subtitleH), Qt::AlignLeft | Qt::AlignVCenter, shownSubtitle());

    // The key mark first, then the check mark, at the trailing end.
    int x = width() - padding;
    // Works inwards from the right edge, so the check mark is placed first. In a card 300 wide it
    // starts at 300 - 10 - 16 = 274 and the key mark at 274 - 6 - 12 = 256, 8 pixels after the
    // text area ends at 248. Without a check mark the key mark moves out to the padding.
    if (showsCheckMark()) {
        x -= checkMarkSize;
        Icons::paint(painter, QRectF(x, midY - checkMarkSize / 2.0, checkMarkSize, checkMarkSize),
                     QStringLiteral("checkmark.circle.fill"), AppTheme::accent());
        x -= markGap;
    }
    if (showsKeyMark()) {
        x -= keyMarkSize;
        Icons::paint(painter, QRectF(x, midY - keyMarkSize / 2.0, keyMarkSize, keyMarkSize),
                     QStringLiteral("key.fill"), AppTheme::secondaryText());
    }
}
