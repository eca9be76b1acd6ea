/*
 * Builds a modal form for a file and a span, and turns the fields into an `ExportSpan` when the
 * user confirms. The Export button leads to `accept`, which first has `read_span` check the path
 * and the span, then asks about an existing file, and closes the dialog only when both went well.
 * `browse` fills in the path and remembers it, so that `accept` does not ask a second time for the
 * same file.
 */
#include "viewer/qt/export_dialog.h"

#include "viewer/recording_export.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace viewer {

ExportDialog::ExportDialog(const Choices& choices, QWidget* parent) : QDialog(parent), choices_(choices) {
    setWindowTitle(tr("Export the recording"));

    path_field_ = new QLineEdit(choices.path, this);
    path_field_->setObjectName("export path");
    path_field_->setMinimumWidth(360);
    path_field_->setToolTip(tr("HDF5 for .h5, CSV for .csv"));
    auto* browse = new QPushButton(tr("&Browse..."), this);
    // Push buttons in a dialog are auto-default, so without this Enter could press Browse instead
    // of Export.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &ExportDialog::browse);
    auto* file_row = new QHBoxLayout;
    auto* file_label = new QLabel(tr("F&ile:"), this);
    file_label->setBuddy(path_field_);
    file_row->addWidget(file_label);
    file_row->addWidget(path_field_, 1);
    file_row->addWidget(browse);

    auto* span_box = new QGroupBox(tr("Span"), this);
    whole_ = new QRadioButton(tr("The &whole recording"), span_box);
    shown_ = new QRadioButton(tr("The span &shown now: %1").arg(choices.shown_text), span_box);
    // An empty span, such as when nothing is shown, cannot be chosen.
    shown_->setEnabled(choices.shown_last > choices.shown_first);
    typed_ = new QRadioButton(tr("&From"), span_box);
    from_field_ = new QLineEdit(choices.from_text, span_box);
    from_field_->setObjectName("export from");
    to_field_ = new QLineEdit(choices.to_text, span_box);
    to_field_->setObjectName("export to");
    for (QLineEdit* field : {from_field_, to_field_}) {
        field->setToolTip(
            tr("A clock time YYYY-MM-DD HH:MM:SS[.ffffff] (local; Z or +HH:MM for another zone), "
               "or seconds after the recording's first row, with a point; empty: no bound"));
        // Typing a time chooses the typed span.
        connect(field, &QLineEdit::textEdited, typed_, [this] { typed_->setChecked(true); });
    }
    auto* to_label = new QLabel(tr("&to"), span_box);
    to_label->setBuddy(to_field_);
    auto* typed_row = new QHBoxLayout;
    typed_row->addWidget(typed_);
    typed_row->addWidget(from_field_, 1);
    typed_row->addWidget(to_label);
    typed_row->addWidget(to_field_, 1);
    auto* span_layout = new QVBoxLayout(span_box);
    span_layout->addWidget(whole_);
    span_layout->addWidget(shown_);
    span_layout->addLayout(typed_row);
    // The three buttons share `span_box` as parent, which makes them exclude each other, although
    // `typed_` sits in a nested row.
    whole_->setChecked(true);

    error_label_ = new QLabel(this);
    error_label_->setStyleSheet("color: #b00000");
    error_label_->setWordWrap(true);
    error_label_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Export"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file_row);
    layout->addWidget(span_box);
    layout->addWidget(error_label_);
    layout->addWidget(buttons);
    path_field_->setFocus();
}

QString ExportDialog::path() const {
    return path_field_->text().trimmed();
}

ExportDialog::Span ExportDialog::span_choice() const {
    if (shown_->isChecked()) return Span::shown;
    if (typed_->isChecked()) return Span::typed;
    return Span::whole;
}

// Starts from a default span, so the whole recording needs no further values and the other choices
// set only their own. On failure `span` may be partly filled, for example with a good `from`
// before a bad `to`.
bool ExportDialog::read_span(ExportSpan& span, QString& error) const {
    span = ExportSpan{};
    if (path().isEmpty()) {
        error = tr("Name the file to write.");
        return false;
    }
    if (export_format_of(path().toStdString()) == ExportFormat::unknown) {
        error = tr("Name the file .h5 (HDF5) or .csv.");
        return false;
    }
    switch (span_choice()) {
    case Span::whole:
        return true;
    case Span::shown:
        span.first_sample = choices_.shown_first;
        span.last_sample = choices_.shown_last;
        return true;
    case Span::typed:
        // Each field is paired with the bound it fills. An empty field is skipped and its bound
        // stays unset.
        for (const auto& [field, bound] : {std::pair{from_field_, &span.from}, std::pair{to_field_, &span.to}}) {
            const std::string text = field->text().trimmed().toStdString();
            if (text.empty()) continue;
            // Read into a local first, so a text that cannot be parsed does not touch the bound.
            SpanBound read;
            std::string failure;
            if (!parse_span_bound(text, read, failure)) {
                error = QString::fromStdString(failure);
                return false;
            }
            *bound = read;
        }
        return true;
    }
    // Each enumerator returns above; this return serves the paths the compiler cannot rule out.
    return true;
}

void ExportDialog::accept() {
    QString error;
    // The span is checked before the file, so nobody is asked to replace a file for an export that
    // cannot start. Returning without `QDialog::accept` keeps the dialog open.
    if (!read_span(span_, error)) {
        error_label_->setText(error);
        error_label_->show();
        return;
    }
    error_label_->hide();
    // A file typed or proposed that exists is replaced only when the user
    // says so (the file dialog of Browse asks by itself).
    const QString file = path();
    // The comparison is by text: after choosing a.h5 in the file dialog and then typing b.h5, an
    // existing b.h5 is asked about here.
    if (file != confirmed_path_ && QFileInfo::exists(file)) {
        // No is the default button, so a hasty Enter keeps the existing file.
        const auto answer = QMessageBox::question(this, windowTitle(), tr("%1 exists already. Replace it?").arg(file),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            path_field_->setFocus();
            path_field_->selectAll();
            return;
        }
    }
    QDialog::accept();
}

void ExportDialog::browse() {
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Export the recording"), path(),
                                                        tr("HDF5 files (*.h5);;CSV files (*.csv)"));
    if (chosen.isEmpty()) return;
    path_field_->setText(chosen);
    // Only the latest choice is remembered; a cancelled file dialog leaves both the field and this
    // path as they were.
    confirmed_path_ = chosen;
}

} // namespace viewer
