#include "updates/views/ManagerByteCount.h"

#include <QLocale>

namespace ManagerByteCount {

QString text(std::int64_t bytes, const std::string& language) {
    // The window's locale is made from the stored language identifier as it
    // is, so the size follows the same number format as the rest.
    const QLocale locale(QString::fromStdString(language));
    return locale.formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

}  // namespace ManagerByteCount
