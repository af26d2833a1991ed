#include "app/views/ManagerAlert.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"

namespace {

constexpr QChar noBreakSpace(0x00A0);
constexpr QChar wordJoiner(0x2060);
constexpr QChar zeroWidthSpace(0x200B);
constexpr int spacing = 12;
constexpr int buttonSpacing = 8;

// Characters after which the line breaker may otherwise end a line inside a
// word: a path's separators, hyphens and other punctuation.
bool breaksAfter(QChar c) {
    return c == u'/' || c == u'-' || c == u'.' || c == u',' || c == u':' || c == u'_' || c == u'?' ||
           c == u'!' || c == u';' || c == u')' || c == u']' || c == u'}' || c == u'+';
}

// `piece` as one unbreakable run, or, when `breakAtSlashes`, breakable only
// after a "/" that has a component before it.
QString glued(const QString& piece, bool breakAtSlashes) {
    QString result;
    result.reserve(piece.size() * 2);
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar c = piece[i];
        result += c == u' ' ? noBreakSpace : c;
        if (i + 1 == piece.size()) break;
        if (breakAtSlashes && c == u'/' && i > 0 && piece[i - 1] != u'/')
            result += zeroWidthSpace;
        else if (breaksAfter(c))
            result += wordJoiner;
    }
    return result;
}

// The width of `piece` where it stands in `text`, with the characters that
// cling to it up to the spaces around it (the full stop after a path).
int standingWidth(const QString& text, const QString& piece, const QFontMetrics& metrics) {
    int widest = 0;
    for (qsizetype at = text.indexOf(piece); at >= 0; at = text.indexOf(piece, at + 1)) {
        qsizetype begin = at;
        while (begin > 0 && !text[begin - 1].isSpace()) --begin;
        qsizetype end = at + piece.size();
        while (end < text.size() && !text[end].isSpace()) ++end;
        widest = std::max(widest, metrics.horizontalAdvance(text.mid(begin, end - begin)));
    }
    return widest;
}

QFont titleFont() { return ManagerTheme::systemFont(14, QFont::Bold); }
QFont messageFont() { return ManagerTheme::font(ManagerTheme::TextStyle::body); }

}  // namespace

ManagerAlert::ManagerAlert(QWidget* parent) : QDialog(parent, Qt::Sheet) {
    setWindowModality(Qt::WindowModal);
    ManagerTheme::apply(*this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);
    stack->setSizeConstraint(QLayout::SetFixedSize);
    titleLabel_ = ManagerTextLabel::make("alertTitle", titleFont(), {.wrap = true});
    stack->addWidget(titleLabel_);
    messageLabel_ = ManagerTextLabel::make("alertMessage", messageFont(), {.wrap = true});
    stack->addWidget(messageLabel_);
    stack->addSpacing(4);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(buttonSpacing);
    buttons_->addStretch(1);
    stack->addLayout(buttons_);
    fit();
}

void ManagerAlert::setText(const QString& title) {
    title_ = title;
    setWindowTitle(title);
    titleLabel_->setText(title);
    fit();
}

void ManagerAlert::setInformativeText(const QString& message, const QStringList& keepWhole) {
    message_ = message;
    keepWhole_ = keepWhole;
    fit();
}

QString ManagerAlert::shownMessage() const { return messageLabel_->text(); }

QPushButton* ManagerAlert::addButton(const QString& text, Role role) {
    QPushButton* button = ManagerActionButtonStyle::button("");
    button->setText(text);
    button->setAutoDefault(false);
    if (role == Role::destructive) ManagerActionButtonStyle::setDestructive(*button);
    button->setProperty("alertRole", static_cast<int>(role));
    // After the stretch: cancel buttons first, then the actions in order.
    if (role == Role::cancel)
        buttons_->insertWidget(1 + cancelCount_++, button);
    else
        buttons_->addWidget(button);
    all_.push_back(button);
    connect(button, &QPushButton::clicked, this, [this, button, role] {
        clicked_ = button;
        done(role == Role::cancel ? QDialog::Rejected : QDialog::Accepted);
    });
    fit();
    return button;
}

void ManagerAlert::setDefaultButton(QPushButton* button) {
    for (QPushButton* each : all_) {
        each->setDefault(each == button);
        const bool action = each->property("alertRole").toInt() == static_cast<int>(Role::action);
        ManagerActionButtonStyle::setProminent(*each, each == button && action);
    }
    default_ = button;
    fit();
}

void ManagerAlert::setEscapeButton(QPushButton* button) { escape_ = button; }

void ManagerAlert::reject() {
    // Escape or closing the panel: as if the cancel button were pressed.
    if (escape_ != nullptr) {
        escape_->click();
        return;
    }
    QDialog::reject();
}

bool ManagerAlert::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) fit();
    return QDialog::event(event);
}

void ManagerAlert::showEvent(QShowEvent* event) {
    fit();
    QDialog::showEvent(event);
}

void ManagerAlert::fit() {
    // Room for the buttons, for the title's longest word and for every
    // piece to keep whole, between the narrowest and the widest text.
    int buttonsWidth = 0;
    for (QPushButton* button : all_) buttonsWidth += button->sizeHint().width();
    if (!all_.empty()) buttonsWidth += buttonSpacing * static_cast<int>(all_.size() - 1);
    const QFontMetrics message(messageFont());
    int wanted = std::max(narrowestText, buttonsWidth);
    for (const QString& piece : keepWhole_) {
        if (!piece.isEmpty()) wanted = std::max(wanted, standingWidth(message_, piece, message) + 1);
    }
    const int width = std::clamp(wanted, narrowestText, std::max(widestText, buttonsWidth));

    QString shown = message_;
    for (const QString& piece : keepWhole_) {
        if (piece.isEmpty() || !shown.contains(piece)) continue;
        const bool fits = standingWidth(message_, piece, message) < width;
        shown.replace(piece, glued(piece, !fits));
    }
    messageLabel_->setText(shown);
    messageLabel_->setVisible(!message_.isEmpty());
    titleLabel_->setFixedWidth(width);
    messageLabel_->setFixedWidth(width);
    if (layout() != nullptr) layout()->activate();
}
