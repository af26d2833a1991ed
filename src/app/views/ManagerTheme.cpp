/*
 * Holds the window's colours and fonts and puts them on widgets or on the whole application. Small
 * colour functions feed both a palette, for what the style draws itself, and the style sheet text,
 * for what the sheets name. The apply function sets palette, font and sheet on one widget, while
 * applyToApplication sets the base style, palette and font without a sheet. A colour changed here
 * therefore reaches both routes.
 */
#include "app/views/ManagerTheme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerControlStyle.h"

namespace ManagerTheme {

namespace {

// The level sets all three channels alike, so a level below 1 gives an opaque grey, while a lower
// opacity gives a white that mixes with the surface behind it.
QColor white(double level, double opacity = 1.0) { return QColor::fromRgbF(level, level, level, opacity); }

// Replaces the colour's opacity, whereas disabled multiplies it.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QPalette darkPalette() {
    QPalette palette;
    const QColor background = windowBackground();
    // The namespace is spelled out because the new variable already hides the function of the same
    // name in its own initializer.
    const QColor raised = ManagerTheme::raised();
    // Active and inactive get the same colours, so the window does not change when it loses focus.
    // Only the three foreground roles differ when disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor foreground = disabled ? white(1.0, disabledOpacity) : text();
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, foreground);
        palette.setColor(group, QPalette::Base, raised);
        palette.setColor(group, QPalette::AlternateBase, background);
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::Button, raised);
        palette.setColor(group, QPalette::ButtonText, foreground);
        palette.setColor(group, QPalette::BrightText, text());
        palette.setColor(group, QPalette::PlaceholderText, secondaryText());
        palette.setColor(group, QPalette::Highlight, listHighlight());
        palette.setColor(group, QPalette::HighlightedText, listHighlightText());
        palette.setColor(group, QPalette::Link, cyan());
        palette.setColor(group, QPalette::LinkVisited, cyan());
        palette.setColor(group, QPalette::ToolTipBase, raised);
        palette.setColor(group, QPalette::ToolTipText, text());
        // These last roles are the shades a style uses for edges and bevels.
        palette.setColor(group, QPalette::Light, white(1.0, 0.16));
        palette.setColor(group, QPalette::Midlight, white(1.0, 0.12));
        palette.setColor(group, QPalette::Mid, white(1.0, 0.1));
        palette.setColor(group, QPalette::Dark, QColor::fromRgbF(0.0, 0.0, 0.0, 0.6));
        palette.setColor(group, QPalette::Shadow, QColor(Qt::black));
    }
    return palette;
}

}  // namespace

QColor windowBackground() { return QColor::fromRgbF(0.025, 0.045, 0.065); }
QColor cyan() { return QColor::fromRgbF(0.094, 0.843, 0.953); }
QColor magenta() { return QColor::fromRgbF(0.941, 0.184, 0.647); }
QColor text() { return QColor(Qt::white); }
QColor secondaryText() { return white(1.0, 0.55); }
// An opaque grey, so it looks the same on a filled tab as on the bare window.
QColor unselectedTabText() { return white(0.72); }
QColor selectedTabFill() { return withOpacity(cyan(), 0.12); }
QColor selectedTabOutline() { return withOpacity(cyan(), 0.4); }
QColor separator() { return white(1.0, 0.1); }
QColor dividerOverlay() { return white(1.0, 0.04); }
QColor actionText() { return white(0.94); }
QColor destructive() { return QColor::fromRgbF(1.0, 0.271, 0.227); }
QColor orange() { return QColor::fromRgbF(1.0, 0.624, 0.039); }
QColor actionFill() { return white(1.0, 0.055); }
QColor actionFillPressed() { return white(1.0, 0.13); }
QColor actionOutline() { return white(1.0, 0.12); }
QColor cardBackground() { return QColor::fromRgbF(0.055, 0.073, 0.1); }
QColor cardOutline() { return withOpacity(cyan(), 0.22); }
QColor cardDescription() { return white(0.82); }
QColor cardDetail() { return white(0.66); }
QColor raised() { return QColor::fromRgbF(0.07, 0.09, 0.11); }
QColor controlOutline() { return white(1.0, 0.45); }
QColor listHighlight() { return withOpacity(cyan(), 0.25); }
QColor listHighlightText() { return text(); }
// Stronger than secondaryText, 0.75 against 0.55, to stay readable on the highlight's tint.
QColor listHighlightSecondaryText() { return white(1.0, 0.75); }

// Scales the opacity the colour already has, so a faint colour gets fainter still: at 40 %, an
// outline of 0.45 becomes 0.18.
QColor disabled(QColor color) {
    color.setAlphaF(static_cast<float>(color.alphaF() * disabledOpacity));
    return color;
}

// Writes alpha as a whole number from 0 to 255, with the colour's own alpha multiplied by the
// given opacity. An opaque colour at 0.25 gives 63.75, rounded to 64.
QString rgba(const QColor& color, double opacity) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(qRound(color.alpha() * opacity));
}

// Starts from the application's font to keep its family; the pixel size replaces any point size it
// had.
QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont font(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle: return systemFont(26);
        case TextStyle::title: return systemFont(22);
        case TextStyle::title2: return systemFont(17);
        case TextStyle::title3: return systemFont(15);
        case TextStyle::headline: return systemFont(13, QFont::DemiBold);
        case TextStyle::body: return systemFont(13);
        case TextStyle::callout: return systemFont(12);
        case TextStyle::caption: return systemFont(10);
    }
    // Reached only by a value outside the named styles, which gets the body size.
    return systemFont(13);
}

QString styleSheet() { return ManagerActionButtonStyle::styleSheet() + ManagerControlStyle::styleSheet(); }

void apply(QWidget& widget) {
    widget.setPalette(darkPalette());
    // A plain child widget does not paint its palette's background unless this is set.
    widget.setAutoFillBackground(true);
    widget.setFont(font(TextStyle::body));
    widget.setStyleSheet(styleSheet());
}

void applyToApplication() {
    // If the style cannot be created, the current one stays. The application takes ownership of
    // the style, and the palette is set after it so that it replaces the style's own colours.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
    QApplication::setFont(font(TextStyle::body));
}

}  // namespace ManagerTheme
