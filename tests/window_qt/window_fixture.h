/*
 * Builds and takes down the objects a window test drives, and offers small steps that stand in for
 * a user. SetUp makes the folder, window and port; the test then calls open() to create the
 * dialog, which must happen before dlg is used. Input goes in as Qt events or through the port,
 * and results come back as control texts, list lines, recorded boxes and files. The test body runs
 * in the window thread, so work handed over by worker threads gets its turn when run_until
 * processes events.
 */
#pragma once
// The real Measure window (MeasureWindow, QtWindowPort, MeasureDlg) on the
// simulated unit, in a fresh temporary folder that is also the current
// directory. Message boxes are recorded and answered from `answers`
// (OK when it is empty); the about box is recorded and closed at once.

#include "measure/acquisition/driver_loader.h"
#include "measure/window/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/qt/about_box.h"
#include "measure/window/qt/measure_window.h"
#include "measure/window/qt/qt_window_port.h"
#include "tests/support/temp_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<TempFolder>("measure_qt");
        folder = temp_->path();
        // The old directory is saved before the change, so that TearDown can return to it. From
        // here on, relative file names in tests and program lead into the temporary folder.
        previous_directory = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        window = std::make_unique<MeasureWindow>();
        port = std::make_unique<QtWindowPort>(*window);
        port->set_box_answerer([this](const BoxRequest& request) {
            // Both lists grow together, so box_threads[n] is the thread that answered boxes[n].
            // Nothing locks them here.
            boxes.push_back(request);
            box_threads.push_back(std::this_thread::get_id());
            if (answers.empty()) return answer_ok;
            // Answers are used up from the front: with yes and no queued, a third box gets OK.
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        port->set_about_answerer([this](AboutBox& box) { about_notes.push_back(box.note_text().toStdString()); });
    }

    void TearDown() override {
        // The dialog is null if the test never opened it. Otherwise it is ended first, then
        // detached so that the port keeps no pointer to it, and only then deleted. Some tests have
        // already called on_destroy themselves, so it must bear a second call.
        if (dlg) {
            dlg->on_destroy();
            port->attach(nullptr);
            dlg.reset();
        }
        // The port was built on the window and therefore goes before it. The directory is changed
        // back before the folder object is released.
        port.reset();
        window.reset();
        std::filesystem::current_path(previous_directory);
        temp_.reset();
    }

    // Opens the window; `config_text` (if any) becomes the configuration file.
    // A null driver stands for an absent unit.
    void open(const std::string& config_text = "", const std::string& sim_spec = "", bool with_driver = true) {
        std::shared_ptr<DrDaqDriver> driver;
        if (with_driver) {
            DriverLoadResult loaded = load_driver("sim", sim_spec);
            // A failed ASSERT leaves open() only, not the calling test, and dlg is then still
            // null.
            ASSERT_TRUE(loaded.ok()) << loaded.error;
            driver = loaded.driver;
        }
        dlg = std::make_unique<MeasureDlg>(*port, driver, 2.0);
        port->attach(dlg.get());
        std::string config_file;
        if (!config_text.empty()) {
            config_file = (folder / "test.cfg").string();
            // The temporary stream closes at the end of this statement, so the file is complete
            // before on_open gets its path.
            std::ofstream(config_file) << config_text;
        }
        window->show();
        dlg->on_open(config_file);
    }

    std::string text(int control) { return port->get_text(control); }
    void set(int control, const std::string& value) { port->set_text(control, value); }
    QComboBox* combo(int id) { return window->combo(id); }
    QListWidget* list() { return window->message_list(); }
    std::string last_line() {
        // An empty list gives an empty text, as there is no item at index -1.
        return list()->count() == 0 ? "" : list()->item(list()->count() - 1)->text().toStdString();
    }

    void click(int id) {
        // The cast gives null for a missing control as well as for one that is not a button; the
        // assertion then prints the id.
        auto* button = qobject_cast<QAbstractButton*>(window->control(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Chooses item `index` of a combo as a user does with the keyboard.
    void choose(int id, int index) {
        QComboBox* box = combo(id);
        box->setFocus();
        // At most one of the two loops runs: going from item 4 to item 1 sends Up three times. The
        // index must exist, since the loops end only once it is reached.
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
    }

    // Lets the window thread run until `done` or about 10 s.
    template <typename Done>
    bool run_until(Done done, int max_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
        // A condition that already holds returns without processing events. It is tested again
        // after the loop, so it may be called repeatedly and should have no side effects.
        while (!done() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    std::vector<std::string> file_lines(const std::string& name) {
        std::vector<std::string> lines;
        // A file that does not exist yet gives no lines, which lets tests poll for its size.
        // Binary mode keeps carriage returns.
        std::ifstream in(folder / name, std::ios::binary);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Members are destroyed in reverse order, so this order lets the dialog go before the port,
    // the port before the window, and the folder last.
    std::unique_ptr<TempFolder> temp_;
    std::filesystem::path folder;
    std::filesystem::path previous_directory;
    std::unique_ptr<MeasureWindow> window;
    std::unique_ptr<QtWindowPort> port;
    std::unique_ptr<MeasureDlg> dlg;
    std::vector<BoxRequest> boxes;
    std::vector<std::thread::id> box_threads;
    std::deque<int> answers;
    std::vector<std::string> about_notes;
};

// A configuration with channels 1 and 8, a print entry to a file and to the window.
inline const char* const two_channel_config =
    "ENTRY_COMMON=\"Window test\"\n"
    "    MEASUREMENT_INTERVAL=\"2500.5\"\n"
    "    LOG_FILENAME=\"test_debug.log\"\n"
    "    RAW_DATA_FILENAME=\"test_raw.txt\"\n"
    "ENTRY_CHANNEL=\"1\"\n"
    "    TYPE=\"1\" ACTION=\"1\" NAME=\"ext 1\" UNIT=\"counts\" JUMP_THRESHOLD=\"200\" MAV=\"20\"\n"
    "ENTRY_CHANNEL=\"8\"\n"
    "    TYPE=\"1\" ACTION=\"1\" NAME=\"temperature\" UNIT=\"counts\" JUMP_THRESHOLD=\"12.6\" MAV=\"20\"\n"
    "ENTRY_PRINT=\"out\"\n"
    "    FILENAME=\"test_out.txt\" CONDITION=\"5;100\" PRINT_TIME=\"7\"\n"
    "    VALUES_TO_FILE=\"av1;ma1\" VALUES_TO_DLG=\"av1;ma1;av8\"\n";
