#pragma once

// The shared UI kit: the small widgets every screen builds its headers, cards,
// banners, pills, sidebar rows and buttons from. The kit holds no application
// state and calls no backend. Sizes are in layout units. Every text handed in
// (titles, messages, badges, chip texts) is shown as plain text, verbatim.

#include <QAbstractButton>
#include <QBasicTimer>
#include <QLabel>
#include <QColor>
#include <QPainterPath>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QPainter;

// A tooltip text that Qt will not interpret as markup.
QString plainToolTip(const QString &text);

// Text from data (a name, a title) for a button or a menu item, which read a
// lone "&" as a keyboard mnemonic mark: each "&" doubled, so it shows as written.
QString escapeMnemonics(const QString &text);

// Fills a screen or window with the canvas colour behind its children.
void paintCanvas(QWidget *widget);

// A label that shows its text verbatim (never as markup) in the given font and colour.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

// A rounded rectangle with continuous-curvature corners (the corner blends
// into the straight edge instead of meeting it as a circular arc). The radius
// is reduced where the rectangle is too small for it.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

// Paints `fill` inside a continuous rounded rectangle and strokes a hairline
// (1 unit, AppTheme::border()) on the inside of its edge. No shadow, no padding.
void hairlineSurface(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill);
// Strokes a continuous rounded rectangle `width` units wide on the inside of its edge.
void strokeInside(QPainter &painter, const QRectF &rect, qreal radius, qreal width, const QColor &color);
// Whether `widget` is to draw its focus ring: it has the focus, is enabled,
// and the keyboard has moved the focus in its window (as Qt's own styles do,
// no ring on the widget that takes the focus when a window opens).
bool hasKeyboardFocus(const QWidget *widget);
// The kit's focus ring: 2 units of the accent colour inside `rect`.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius);
// A soft shadow under a continuous rounded shape: black at `opacity`,
// spread over `blur` units and moved `offsetY` down. Paint it before the shape.
void paintSoftShadow(QPainter &painter, const QRectF &shape, qreal radius, qreal blur, qreal offsetY, qreal opacity);

// One symbol image drawn in a tint. Decorative (hidden from accessibility)
// unless it is given an accessible name.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(const QString &symbol, const QColor &tint, qreal glyphSize, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    qreal glyphSize() const { return m_glyphSize; }
    void setGlyphSize(qreal size);
    void setStrokeWidth(qreal width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_tint;
    qreal m_glyphSize;
    qreal m_strokeWidth;
};

// A plain-text label announced as a heading to assistive technology.
class HeadingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit HeadingLabel(const QString &text, QWidget *parent = nullptr);
};

// A container painted with hairlineSurface(); children go in layout().
class HairlineSurface : public QWidget
{
    Q_OBJECT
public:
    HairlineSurface(qreal radius, const QColor &fill, QWidget *parent = nullptr);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QColor m_fill;
};

// A 1-unit rule in AppTheme::border(), as wide as offered.
class HairlineDivider : public QWidget
{
    Q_OBJECT
public:
    explicit HairlineDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A red warning line for a failure message; spans the full width.
class ErrorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorBanner(const QString &message, QWidget *parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString &message);
    // The text on screen (displayErrorMessage() of the message).
    QString shownText() const;

    // As tall as the wrapped message needs at the current width, no taller.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Has a screen reader speak the message once the banner shows it.
    void announceSoon();

    QString m_message;
    QLabel *m_label;
    QString m_announced; // what was spoken since the banner last showed
    bool m_announcing = false;
};

// The heading band of a screen: symbol, title, subtitle, optional actions at
// the trailing edge (moved under the heading when they do not fit beside it)
// and an optional footer below.
class WorkspaceHeader : public QWidget
{
    Q_OBJECT
public:
    WorkspaceHeader(const QString &title, const QString &icon, const QString &subtitle, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setIcon(const QString &icon);
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;

    // The row the action widgets go in (left to right).
    QHBoxLayout *actionsLayout() const { return m_actionsLayout; }
    void addAction(QWidget *widget);
    // The column footer widgets go in.
    QVBoxLayout *footerLayout() const { return m_footerLayout; }
    void setFooter(QWidget *widget);

    // True while the actions sit under the heading rather than beside it.
    bool actionsBelowHeading() const;

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshVisibility();

    SymbolView *m_icon = nullptr;
    HeadingLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_heading = nullptr;
    QWidget *m_actions = nullptr;
    QHBoxLayout *m_actionsLayout = nullptr;
    QWidget *m_footer = nullptr;
    QVBoxLayout *m_footerLayout = nullptr;
    class AdaptiveRowLayout *m_row = nullptr;
};

// The product mark and name, in a full or a compact form.
class AppBrand : public QWidget
{
    Q_OBJECT
public:
    explicit AppBrand(bool compact, QWidget *parent = nullptr);
    bool isCompact() const { return m_compact; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *taglineLabel() const { return m_tagline; } // nullptr when compact

private:
    bool m_compact;
    QLabel *m_name;
    QLabel *m_tagline = nullptr;
};

// The sidebar column's background; children go in layout().
class SidebarSurface : public QWidget
{
    Q_OBJECT
public:
    explicit SidebarSurface(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A one-line capsule label in a tint: symbol and title.
class StatusPill : public QWidget
{
    Q_OBJECT
public:
    StatusPill(const QString &title, const QColor &tint, const QString &icon, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);

    QColor foregroundColor() const { return m_tint; }
    QColor backgroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont pillFont() const;

    QString m_title;
    QColor m_tint;
    QString m_icon;
};

// A white card with a hairline edge; content goes in contentLayout() (padded 18).
class SurfaceCard : public QWidget
{
    Q_OBJECT
public:
    explicit SurfaceCard(QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return m_layout; }
    void setContentWidget(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// A bordered push button in the application's look.
class AppButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Kind { Bordered, Prominent, Destructive, Plain };
    enum class ControlSize { Regular, Small };

    explicit AppButton(const QString &text, Kind kind = Kind::Bordered, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont buttonFont() const;

    Kind m_kind;
    ControlSize m_controlSize = ControlSize::Regular;
    QString m_symbol;
};

// An indeterminate progress indicator: a ring of spokes whose bright spoke
// turns while the indicator is on screen (and only then, so a hidden one costs
// nothing). Regular is 32 units across, small 16.
class ActivityIndicator : public QWidget
{
    Q_OBJECT
public:
    enum class ControlSize { Regular, Small };
    static constexpr int spokes = 12;
    static constexpr int stepInterval = 83; // one turn a second, in ms

    explicit ActivityIndicator(ControlSize size = ControlSize::Regular, QWidget *parent = nullptr);

    ControlSize controlSize() const { return m_controlSize; }
    bool isAnimating() const { return m_timer.isActive(); }
    // The spoke drawn brightest, 0 to spokes - 1.
    int step() const { return m_step; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    ControlSize m_controlSize;
    QBasicTimer m_timer;
    int m_step = 0;
};

// The centred placeholder of an empty screen: symbol disc, title, message and
// an optional action button (shown only when both a title and an action are given).
class EmptyStateCard : public QWidget
{
    Q_OBJECT
public:
    EmptyStateCard(const QString &icon, const QString &title, const QString &message,
                   const std::optional<QString> &actionTitle = std::nullopt,
                   std::function<void()> action = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    AppButton *actionButton() const { return m_button; } // nullptr without a button

private:
    QLabel *m_title;
    QLabel *m_message;
    AppButton *m_button = nullptr;
};

// A small group title with an optional caption below.
class SectionHeader : public QWidget
{
    Q_OBJECT
public:
    explicit SectionHeader(const QString &title, const std::optional<QString> &subtitle = std::nullopt,
                           QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const std::optional<QString> &subtitle);
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

// The look of a sidebar navigation button: the fill, the focus ring and the
// opacity for each button state. The hover flag follows the pointer.
class SidebarNavigationButtonStyle
{
public:
    static constexpr qreal cornerRadius = 6;
    static constexpr qreal focusRingWidth = 2;
    static constexpr qreal disabledOpacity = 0.45;

    explicit SidebarNavigationButtonStyle(bool selected = false) : m_selected(selected) {}

    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering) { m_hovering = hovering; }

    // Selected: the soft accent whatever else holds; otherwise the hover fill
    // while enabled and hovered or pressed; otherwise clear.
    QColor background(bool enabled, bool pressed) const;
    QColor focusRing(bool focused) const;
    qreal opacity(bool enabled) const;

    // Paints the background and focus ring (at the state's opacity, which the
    // caller keeps for the label).
    void paint(QPainter &painter, const QRectF &rect, bool enabled, bool pressed, bool focused) const;

private:
    bool m_selected;
    bool m_hovering = false;
};

// A navigation row of the sidebar: symbol, title and a badge or shortcut hint.
class SidebarRowButton : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarRowButton(const QString &title, const QString &icon, bool selected,
                     const std::optional<QString> &badge = std::nullopt,
                     const std::optional<QString> &shortcut = std::nullopt, bool compact = false,
                     std::function<void()> action = {}, QWidget *parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString &title);
    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    bool isSelected() const { return m_style.selected(); }
    void setSelected(bool selected);
    std::optional<QString> badge() const { return m_badge; }
    void setBadge(const std::optional<QString> &badge);
    std::optional<QString> shortcutText() const { return m_shortcut; }
    void setShortcutText(const std::optional<QString> &shortcut);
    bool isCompact() const { return m_compact; }

    // What the trailing slot shows: the badge when present, else the shortcut.
    QString trailingText() const;
    bool isHovering() const { return m_style.hovering(); }
    const SidebarNavigationButtonStyle &buttonStyle() const { return m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont titleFont() const;

    QString m_icon;
    std::optional<QString> m_badge;
    std::optional<QString> m_shortcut;
    bool m_compact;
    SidebarNavigationButtonStyle m_style;
};

// A round, borderless symbol button; its help text is its tooltip and accessible name.
class CircleIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr qreal disabledOpacity = 0.4;

    CircleIconButton(const QString &icon, const QString &help, bool disabled = false,
                     std::function<void()> action = {}, QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QString help() const { return m_help; }
    void setHelp(const QString &help);
    bool isHovering() const { return m_hovering; }
    qreal drawOpacity() const { return isEnabled() ? 1.0 : disabledOpacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_icon;
    QString m_help;
    bool m_hovering = false;
};

// A full-width prompt suggestion: up to two centred lines on a soft fill.
class SuggestionChip : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SuggestionChip(const QString &text, std::function<void()> action = {}, QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    QColor currentBackground() const;
    // The lines drawn at `width` (at most two, the second elided).
    QStringList visibleLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont chipFont() const;
    bool m_hovering = false;
};
