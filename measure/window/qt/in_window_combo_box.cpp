#include "measure/window/qt/in_window_combo_box.h"

#include <QAbstractItemView>

#include <algorithm>

void InWindowComboBox::showPopup() {
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    QWidget* owner = window();
    if (popup == owner || popup == nullptr) return;
    const QRect area(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    QRect place = popup->geometry();
    // Where the list is larger than the window, its top and left edge stay inside.
    place.moveTop(std::max(area.top(), std::min(place.top(), area.bottom() + 1 - place.height())));
    place.moveLeft(std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width())));
    if (place != popup->geometry()) popup->setGeometry(place);
}
