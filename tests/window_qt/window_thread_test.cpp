// The calls of worker threads: texts and hand-overs are posted without
// waiting; a worker's message box is shown on the window thread while the
// worker waits, also a real modal box; the hand-over is queued even from
// the window thread.
#include "tests/window_qt/window_fixture.h"

#include <QMessageBox>
#include <QTimer>

#include <atomic>

namespace {

using QtWindowThreadTest = WindowFixture;

TEST_F(QtWindowThreadTest, WorkerTextsAndHandOversArePostedWithoutWaiting) {
    open();
    const int lines_before = list()->count();
    // The worker ends before the window thread has dispatched anything.
    std::thread worker([&] {
        port->set_text(1012, "from the worker");
        port->set_integer(1011, 0);
        port->hand_over(25101, 1, "handed over");
    });
    worker.join();
    EXPECT_NE(text(1012), "from the worker");
    EXPECT_EQ(list()->count(), lines_before);
    port->process_events(10);
    EXPECT_EQ(text(1012), "from the worker");
    EXPECT_EQ(text(1011), "0");
    ASSERT_EQ(list()->count(), lines_before + 1);
    EXPECT_NE(last_line().find("  |  handed over"), std::string::npos);
}

TEST_F(QtWindowThreadTest, HandOverFromTheWindowThreadIsAQueuedCall) {
    open();
    const int lines_before = list()->count();
    port->hand_over(25101, 1, "queued");
    EXPECT_EQ(list()->count(), lines_before);
    port->process_events(10);
    EXPECT_EQ(list()->count(), lines_before + 1);
    // Above the screen level the hand-over shows nothing.
    port->hand_over(25101, 2, "too detailed");
    port->process_events(10);
    EXPECT_EQ(list()->count(), lines_before + 1);
}

TEST_F(QtWindowThreadTest, WorkerMessageBoxRunsOnTheWindowThreadWhileTheWorkerWaits) {
    open();
    answers = {answer_yes};
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = port->message_box("MAV alarm", "Measure", BoxKind::yes_no); });
    // The window thread answers while it waits for the worker, as at the window's end.
    ASSERT_TRUE(run_until([&] { return answer.load() != 0; }, 5000));
    worker.join();
    EXPECT_EQ(answer.load(), answer_yes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(box_threads[0], std::this_thread::get_id());
}

TEST_F(QtWindowThreadTest, WorkerGetsARealModalBoxOfTheWindow) {
    open();
    port->set_box_answerer({});
    QString shown_text;
    QString shown_caption;
    bool modal = false;
    // The test presses the box's button as soon as the box is up.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        shown_text = box->text();
        shown_caption = box->windowTitle();
        modal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
    presser.start(20);
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = port->message_box("Alarm of channel 1", "", BoxKind::ok_information); });
    const bool answered = run_until([&] { return answer.load() != 0; }, 5000);
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.load(), answer_ok);
    EXPECT_EQ(shown_text.toStdString(), "Alarm of channel 1");
    EXPECT_EQ(shown_caption.toStdString(), "Measure");
    EXPECT_TRUE(modal);
}

TEST_F(QtWindowThreadTest, EndOfTheWindowWaitsForWorkersAndAnswersTheirBoxes) {
    open();
    answers = {answer_ok};
    std::atomic<bool> worker_done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port->message_box("late box", "", BoxKind::ok);
        port->set_text(1015, "worker ended");
        worker_done = true;
    });
    // What MeasureDlg does while it waits for its threads at the end.
    while (!worker_done)
        port->process_events(10);
    worker.join();
    port->process_events(10);
    EXPECT_EQ(text(1015), "worker ended");
    EXPECT_EQ(boxes.size(), 1u);
}

// While the window thread waits for the workers it sleeps until a worker
// posts something or its time is up, instead of spinning.
TEST_F(QtWindowThreadTest, WaitingForWorkersSleepsUntilAWorkerPosts) {
    using clock = std::chrono::steady_clock;
    auto started = clock::now();
    port->process_events(200);
    EXPECT_GE(clock::now() - started, std::chrono::milliseconds(190));

    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port->set_text(1015, "posted");
    });
    started = clock::now();
    port->process_events(5000);
    const auto waited = clock::now() - started;
    worker.join();
    EXPECT_EQ(text(1015), "posted");
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

} // namespace
