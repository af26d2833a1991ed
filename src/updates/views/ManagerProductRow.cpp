/*
 * Builds and paints one selectable row from three labels inside a button, and exposes it to
 * assistive tools as a radio button. A click only emits the button's signal; the chosen state
 * changes solely through setChosen, so the owner has to call it in response. State from the
 * setters reaches the screen through showSymbol and showActionColour, which run again whenever the
 * row is enabled or disabled because both read isEnabled().
 */
#include "updates/views/ManagerProductRow.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/views/ManagerChoiceAccessible.h"
#include "app/views/ManagerIcons.h"
#include "app/views/ManagerPanel.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"

namespace {

constexpr int margin = 14;
constexpr int spacing = 14;
constexpr int symbolSize = 18;
constexpr qreal cornerRadius = 10;

// Qt offers this factory objects of other classes too; those get null, which leaves them to the
// other factories. The two functions handed over read the row when asked, so the answers follow
// its current state.
QAccessibleInterface* productRowAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("ManagerProductRow") || !object->isWidgetType()) return nullptr;
    auto* row = static_cast<ManagerProductRow*>(object);
    // A radio button named after the product, checked and selected while
    // it is the selection, described by what its package would do.
    return new ManagerChoiceAccessible(row, QAccessible::RadioButton, true, [row] { return row->chosen(); },
                                       [row] { return row->action(); });
}

QLabel* rowLabel(const char* objectName, const QFont& font) {
    QLabel* label = ManagerTextLabel::make(objectName, font);
    // Inside a button a label would draw with the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    // The row takes every click on it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

ManagerProductRow::ManagerProductRow(QWidget* parent) : QAbstractButton(parent) {
    // The factory serves the whole application, so the static lets the first row install it and
    // later rows skip the step.
    static const bool installed = [] {
        QAccessible::installFactory(&productRowAccessible);
        return true;
    }();
    (void)installed;
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row but a click does not focus it, so clicking does not bring up the ring
    // drawn in paintEvent.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    symbol_ = rowLabel("productRowSymbol", font());
    symbol_->setFixedSize(symbolSize, symbolSize);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    name_ = rowLabel("productRowName", ManagerTheme::font(ManagerTheme::TextStyle::headline));
    layout->addWidget(name_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    action_ = rowLabel("productRowAction", ManagerTheme::font(ManagerTheme::TextStyle::callout));
    layout->addWidget(action_, 0, Qt::AlignVCenter);
    showSymbol();
}

void ManagerProductRow::setName(const QString& name) {
    name_->setText(name);
    // paintEvent draws no text, so this copy is never seen; it gives the button itself the name
    // that the label shows.
    setText(name);
}

QString ManagerProductRow::name() const { return name_->text(); }

void ManagerProductRow::setChosen(bool chosen) {
    // Setting the same value again must not announce a change to assistive tools.
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    showSymbol();
    ManagerChoiceAccessible::chosenChanged(this, true);
}

void ManagerProductRow::setAction(const QString& text, bool secondary) {
    action_->setText(text);
    action_->setVisible(!text.isEmpty());
    // Stored undimmed, so that showActionColour can work out the dimmed shade afresh and enabling
    // the row brings back the full colour.
    actionColour_ = secondary ? ManagerTheme::secondaryText() : ManagerTheme::text();
    showActionColour();
}

QString ManagerProductRow::action() const { return action_->text(); }

QSize ManagerProductRow::sizeHint() const { return layout()->sizeHint(); }

void ManagerProductRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ManagerPanel::paint(painter, QRectF(rect()), ManagerTheme::rowOpacity);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ManagerTheme::cyan(), 1));
        // The pen is 1 wide and centred on its path, so the half-unit inset makes the line cover 0
        // to 1 at the edge instead of being cut in half by it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
}

void ManagerProductRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The symbol dims with the row.
    if (event->type() == QEvent::EnabledChange) {
        showSymbol();
        showActionColour();
    }
}

void ManagerProductRow::showActionColour() {
    QColor colour = actionColour_;
    // Multiplying keeps a colour's own transparency: alpha 0.5 under an opacity of 0.4 would give
    // 0.2.
    if (!isEnabled()) colour.setAlphaF(colour.alphaF() * static_cast<float>(ManagerTheme::disabledOpacity));
    ManagerTextLabel::setColour(*action_, colour);
}

void ManagerProductRow::showSymbol() {
    QColor colour = ManagerTheme::cyan();
    if (!isEnabled()) colour.setAlphaF(static_cast<float>(ManagerTheme::disabledOpacity));
    const char* symbol = chosen_ ? "largecircle.fill.circle" : "circle";
    symbol_->setPixmap(ManagerIcons::pixmap(symbol, colour, symbolSize, devicePixelRatioF()));
}
