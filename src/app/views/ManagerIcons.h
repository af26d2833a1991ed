#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string_view>

// Our pictures for the system symbol names the screens use
// ("shippingbox", "gearshape", "chevron.right", ...): small one-colour SVG
// files, resources/icons/<symbol>.svg, built into the program and drawn in
// the colour of the text beside them. A symbol without a picture gives an
// empty icon, never an error.
namespace ManagerIcons {

// Whether a picture exists for the symbol.
bool has(std::string_view symbol);

// The symbol drawn `size` pixels square in `color`; a null pixmap when there
// is no picture. `devicePixelRatio` sharpens it on dense screens.
QPixmap pixmap(std::string_view symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// The symbol as an icon in `color`, dimmed to 40 % for disabled buttons; an
// empty icon when there is no picture.
QIcon icon(std::string_view symbol, const QColor& color, int size = 16);

}  // namespace ManagerIcons
