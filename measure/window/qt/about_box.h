#pragma once
// The about box (layout 100, caption "Info über Measure"): the icon, the
// program's name and version, an OK button and the four-line build note.

#include <QDialog>

#include <string_view>

class QLabel;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    AboutBox(std::string_view build_note, QWidget* parent = nullptr);
    QString note_text() const;

private:
    QLabel* note_ = nullptr;
};
