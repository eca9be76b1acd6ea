#include "measure/window/qt/dialog_units.h"

#include <QFontMetrics>
#include <QString>

// The average width of the 52 letters, rounded, as the base width; the
// line height as the base height.
DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    base_width_ = static_cast<double>((metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    base_height_ = metrics.height();
    if (base_width_ < 1.0) base_width_ = 1.0;
    if (base_height_ < 1.0) base_height_ = 1.0;
}

QRect DialogUnits::rect(int x_units, int y_units, int width_units, int height_units) const {
    return QRect(x(x_units), y(y_units), x(width_units), y(height_units));
}

void DialogUnits::widen_to_fit(int width_units, int pixels) {
    if (width_units <= 0) return;
    const double needed = pixels * 4.0 / width_units;
    if (needed > base_width_) base_width_ = needed;
}
