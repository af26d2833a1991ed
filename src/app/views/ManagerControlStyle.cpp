/*
 * Builds one style sheet as text, from separate fragments for switches, scroll bars, progress
 * bars, lists and tool tips. Each fragment is a template whose numbered markers are filled with
 * colours that ManagerTheme turns into rgba() text. ManagerTheme::styleSheet puts the result after
 * the action button rules, and ManagerTheme::apply sets the whole on a widget. Nothing is cached,
 * so a call always reflects the current theme functions.
 */
#include "app/views/ManagerControlStyle.h"

#include <QColor>

#include "app/views/ManagerTheme.h"

namespace ManagerControlStyle {

QString styleSheet() {
    using namespace ManagerTheme;
    const double off = disabledOpacity;
    // The first arg fills %1 with the spacing; the second call fills %2 to %6 in order. The rule
    // for checked and disabled together is needed because a disabled switch that is on would
    // otherwise keep its full accent fill.
    const QString switches =
        QStringLiteral(
            "QCheckBox { spacing: %1px; }"
            "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %2; border-radius: 4px;"
            " background-color: transparent; }"
            "QCheckBox::indicator:checked { border-color: %3; background-color: %3;"
            " image: url(:/icons/checkmark.svg); }"
            "QCheckBox::indicator:disabled { border-color: %4; }"
            "QCheckBox::indicator:checked:disabled { border-color: %5; background-color: %5; }"
            "QCheckBox:disabled { color: %6; }")
            .arg(symbolTextSpacing)
            .arg(rgba(controlOutline()), rgba(cyan()), rgba(controlOutline(), off), rgba(cyan(), off),
                 rgba(text(), off));
    // The handle is 8 pixels wide, 10 less a margin of 1 on each side, so a radius of 4 rounds its
    // ends fully. Its minimum height keeps it large enough to grab in a very long list.
    const QString scrollBars =
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; border: none; }"
            "QScrollBar::handle:vertical { background-color: %1; border-radius: 4px; min-height: 32px;"
            " margin: 0px 1px; }"
            "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background-color: %2; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none;"
            " background: none; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(rgba(controlOutline()), rgba(actionText(), 0.7));
    const QString progress =
        QStringLiteral(
            "QProgressBar { background-color: %1; border: none; border-radius: 3px; }"
            "QProgressBar::chunk { background-color: %2; border-radius: 3px; }")
            .arg(rgba(actionOutline()), rgba(cyan()));
    // Both uses of %2 get the same text colour. Hover excludes selected rows because that rule
    // comes last and would otherwise replace the selection's tint.
    const QString lists =
        QStringLiteral(
            "QListView, QListWidget { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
            " padding: 4px; outline: 0; }"
            // Rows that hold widgets of their own (the backups) keep the
            // whole row; the entries of a picker's list get room around
            // their text.
            "QListView::item, QListWidget::item { padding: 0px; border-radius: 6px; color: %2; }"
            "QComboBox QAbstractItemView::item { padding: 5px 8px; }"
            "QListView::item:selected, QListWidget::item:selected { background-color: %4; color: %5; }"
            "QListView::item:hover:!selected, QListWidget::item:hover:!selected { background-color: %6; }")
            .arg(rgba(raised()), rgba(text()), rgba(actionOutline()), rgba(listHighlight()),
                 rgba(listHighlightText()), rgba(actionFill()));
    const QString tips = QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: 6px; padding: 4px 6px; }")
                             .arg(rgba(raised()), rgba(text()), rgba(actionOutline()));
    // The fragments style different controls, so their order does not matter here.
    return switches + scrollBars + progress + lists + tips;
}

}  // namespace ManagerControlStyle
