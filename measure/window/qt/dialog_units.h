#pragma once
// Dialog units: the layout of Measure's window is given in units of its
// font, a quarter of the average character width across and an eighth of
// the character height down. Mapping them through the metrics of the font
// actually used keeps the layout's proportions with any font.

#include <QFont>
#include <QRect>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(double base_width, double base_height) : base_width_(base_width), base_height_(base_height) {}

    int x(int units) const { return static_cast<int>(units * base_width_ / 4.0 + 0.5); }
    int y(int units) const { return static_cast<int>(units * base_height_ / 8.0 + 0.5); }
    QRect rect(int x_units, int y_units, int width_units, int height_units) const;

    // Widens the base width so that `pixels` fit into `width_units`. A font
    // whose small letters run wider than the layout's font needs this to
    // keep its texts whole.
    void widen_to_fit(int width_units, int pixels);

    double base_width() const { return base_width_; }
    double base_height() const { return base_height_; }

private:
    double base_width_;
    double base_height_;
};
