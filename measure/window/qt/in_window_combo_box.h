#pragma once
// InWindowComboBox: a combo box whose dropped-down list stays inside the
// window it belongs to. Styles that lay the list over the combo with the
// current item on top of it would otherwise let the list of a combo near
// the window's edge stick out of the window (above its top edge for the
// plot's span).

#include <QComboBox>

class InWindowComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override;
};
