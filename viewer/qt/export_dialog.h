#pragma once
// ExportDialog: File -> Export recording asks where to and which span: the
// whole recording, the span shown now, or from and to as typed (a clock time
// or seconds after the first row, as `--from`/`--to` take them). Every
// choice has a key (Alt and the underlined letter); Enter exports, Escape
// does not. A typed time that cannot be read keeps the dialog open and says
// why below the fields.

#include "viewer/export_pass.h"

#include <QDialog>

#include <cstdint>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace viewer {

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    struct Choices {
        QString path;             // proposed file
        uint64_t shown_first = 0; // the samples shown now, [first, last)
        uint64_t shown_last = 0;
        QString shown_text; // how the span shown is described
        QString from_text;  // the fields' texts at first: the span shown
        QString to_text;
    };
    enum class Span { whole, shown, typed };

    explicit ExportDialog(const Choices& choices, QWidget* parent = nullptr);

    QString path() const;
    Span span_choice() const;
    // The span chosen; valid once the dialog was accepted.
    const ExportSpan& span() const { return span_; }

    QLineEdit* path_field() const { return path_field_; }
    QLineEdit* from_field() const { return from_field_; }
    QLineEdit* to_field() const { return to_field_; }
    QLabel* error_label() const { return error_label_; }

    // Exports unless the span cannot be read or the user keeps an
    // existing file rather than replace it.
    void accept() override;

private:
    void browse();
    // The span the choice and the fields say; false and the reason otherwise.
    bool read_span(ExportSpan& span, QString& error) const;

    Choices choices_;
    QLineEdit* path_field_;
    QRadioButton* whole_;
    QRadioButton* shown_;
    QRadioButton* typed_;
    QLineEdit* from_field_;
    QLineEdit* to_field_;
    QLabel* error_label_;
    ExportSpan span_;
    QString confirmed_path_; // a file the file dialog already asked to replace
};

} // namespace viewer
