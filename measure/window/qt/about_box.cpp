/*
 * Builds the whole about box in its constructor. Every part is placed by hand in units derived
 * from the font, without a Qt layout, and the window size is fixed last, once the note's real
 * extent is known.
 */
#include "measure/window/qt/about_box.h"

#include "measure/window/qt/dialog_units.h"
#include "measure/window/qt/measure_window.h"
#include "measure/window/qt/qt_text.h"

#include <QLabel>
#include <QPushButton>

#ifndef MEASURE_VERSION
// Has to be a string literal, because it is joined to the version text at compile time.
#define MEASURE_VERSION "unknown" // set from the project's version by the build
#endif

AboutBox::AboutBox(std::string_view build_note, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about_box"));
    // The literal is split because a hex escape swallows all hex digits after it: the "be" of
    // "ber" would become part of \xBC.
    setWindowTitle(
        to_qstring("Info \xC3\xBC"
                   "ber Measure"));
    const DialogUnits units(font());
    const QIcon icon = MeasureWindow::program_icon();
    setWindowIcon(icon);

    auto* picture = new QLabel(this);
    const int icon_size = units.y(20);
    picture->setPixmap(icon.pixmap(icon_size, icon_size));
    picture->setGeometry(units.x(11), units.y(17), icon_size, icon_size);
    auto* version = new QLabel(QStringLiteral("Measure Version " MEASURE_VERSION), this);
    version->setObjectName(QStringLiteral("about_version"));
    version->setGeometry(units.rect(39, 10, 119, 8));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("about_ok"));
    ok->setDefault(true);
    ok->setGeometry(units.rect(178, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    note_ = new QLabel(to_qstring(build_note), this);
    note_->setObjectName(QStringLiteral("control_1036"));
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without wrapping, sizeHint gives the full width of the longest line, which the sizes below
    // rely on.
    note_->setWordWrap(false);
    // The note's four lines get the room they need to the right of the layout's place.
    const QRect place = units.rect(39, 44, 175, 37);
    note_->setGeometry(place.x(), place.y(), std::max(place.width(), note_->sizeHint().width()),
                       std::max(place.height(), note_->sizeHint().height()));
    // 235 by 88 units is the minimum; a note reaching further right or down pushes the edge out,
    // keeping a margin of 8 or 7 units.
    setFixedSize(std::max(units.x(235), note_->geometry().right() + units.x(8)),
                 std::max(units.y(88), note_->geometry().bottom() + units.y(7)));
}

QString AboutBox::note_text() const {
    return note_->text();
}
