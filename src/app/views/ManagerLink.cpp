/*
 * Dresses a push button as a link through its own style sheet and opens the stored address when it
 * is clicked.
 */
#include "app/views/ManagerLink.h"

#include <QDesktopServices>

#include "app/views/ManagerTheme.h"

ManagerLink::ManagerLink(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    const QColor cyan = ManagerTheme::cyan();
    // Its own look: a link is not an action button.
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                 " padding: 0px; font-size: 13px; font-weight: 400; }"
                                 "QPushButton:hover { text-decoration: underline; }"
                                 "QPushButton:disabled { color: %2; }")
                      .arg(ManagerTheme::rgba(cyan), ManagerTheme::rgba(cyan, ManagerTheme::disabledOpacity)));
    // The address is read at the click, so setUrl may come later or change it; an empty address is
    // not valid and opens nothing.
    connect(this, &QPushButton::clicked, this, [this] {
        if (url_.isValid()) QDesktopServices::openUrl(url_);
    });
}
