// Texts reach the window as they are: a result label or a message box whose
// text happens to look like markup (a unit or a file name from the
// configuration) shows its characters, one line, nothing interpreted.
#include "measure/window/qt/about_box.h"
#include "tests/window_qt/window_fixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace {

using QtWindowTextsTest = WindowFixture;

const char* const markup_like = "value of level [<br>mm] <b>x</b>";

// A label shows `text` as plain characters: one line, as wide as the characters.
void expect_shown_as_is(const QLabel* label, const QString& text) {
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    const QFontMetrics metrics(label->font());
    const QSize needed = label->sizeHint();
    EXPECT_GE(needed.width(), metrics.horizontalAdvance(text)) << text.toStdString();
    EXPECT_LT(needed.height(), metrics.height() * 3 / 2) << text.toStdString();
}

// The about box names the version that `measure --version` prints and the
// package carries: the project's.
TEST_F(QtWindowTextsTest, AboutBoxShowsTheProjectVersion) {
    AboutBox box("note");
    auto* version = box.findChild<QLabel*>(QStringLiteral("about_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), "Measure Version " PROJECT_VERSION_TEXT);
}

TEST_F(QtWindowTextsTest, ResultLabelShowsAMarkupLikeTextAsItIs) {
    open();
    set(38901, markup_like);
    expect_shown_as_is(qobject_cast<QLabel*>(window->control(38901)), QString::fromUtf8(markup_like));
}

TEST_F(QtWindowTextsTest, MessageBoxShowsAMarkupLikeTextAsItIs) {
    open();
    port->set_box_answerer({});
    bool checked = false;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        expect_shown_as_is(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), QString::fromUtf8(markup_like));
        checked = true;
        box->button(QMessageBox::Ok)->click();
    });
    presser.start(20);
    EXPECT_EQ(port->message_box(markup_like, "", BoxKind::ok), answer_ok);
    EXPECT_TRUE(checked);
}

// A configuration in a single-byte code page: its file names go through the
// window and come back by the exchange byte for byte, so the files written
// are the ones the configuration names; what the user types replaces them.
TEST_F(QtWindowTextsTest, SingleByteFileNamesComeBackFromTheWindowUnchanged) {
    const std::string raw_name =
        "raw_Me\xDF"
        "daten.txt";
    const std::string debug_name =
        "debug_\xB0"
        "C.log";
    open("ENTRY_COMMON=\"Code page\"\n    RAW_DATA_FILENAME=\"" + raw_name + "\"\n    LOG_FILENAME=\"" + debug_name +
         "\"\n");
    EXPECT_EQ(text(1024), raw_name);
    EXPECT_EQ(text(1019), debug_name);
    ASSERT_TRUE(dlg->exchange_fields(false));
    EXPECT_EQ(dlg->raw_data_filename, raw_name);
    EXPECT_EQ(dlg->debug_filename, debug_name);

    QLineEdit* raw_edit = window->edit(1024);
    raw_edit->setFocus();
    raw_edit->end(false);
    QTest::keyClicks(raw_edit, "2");
    ASSERT_TRUE(dlg->exchange_fields(false));
    EXPECT_EQ(dlg->raw_data_filename,
              "raw_Me\xC3\x9F"
              "daten.txt2");
}

} // namespace
