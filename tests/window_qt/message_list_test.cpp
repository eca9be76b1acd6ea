// The message list follows new lines like a log view: the newest line is in
// view as it arrives, unless the user has scrolled up to read; back at the
// end, it follows again.
#include "tests/window_qt/window_fixture.h"

#include <QScrollBar>

namespace {

using QtMessageListTest = WindowFixture;

bool line_in_view(QListWidget* list, int row) {
    if (row < 0 || row >= list->count()) return false;
    return list->viewport()->rect().intersects(list->visualItemRect(list->item(row)));
}
bool newest_in_view(QListWidget* list) {
    return line_in_view(list, list->count() - 1);
}

TEST_F(QtMessageListTest, FollowsNewLinesUntilTheUserScrollsUpAndAgainOnceBackAtTheEnd) {
    open();
    for (int i = 0; i < 40; ++i)
        dlg->session().log_message("line " + std::to_string(i), 1, log_target::list);
    EXPECT_TRUE(newest_in_view(list()));
    EXPECT_FALSE(line_in_view(list(), 0));

    // The user scrolls up: new lines, also those asking to be scrolled to, keep the place.
    QScrollBar* bar = list()->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int reading = bar->value();
    ASSERT_LT(reading, bar->maximum());
    dlg->session().log_message("while reading", 1, log_target::list);
    dlg->session().log_message("reading all channels", 1, log_target::list, true);
    EXPECT_EQ(bar->value(), reading);
    EXPECT_FALSE(newest_in_view(list()));

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    dlg->session().log_message("back at the end", 1, log_target::list);
    EXPECT_TRUE(newest_in_view(list()));
    dlg->session().log_message("scrolled line", 1, log_target::list, true);
    EXPECT_TRUE(newest_in_view(list()));

    // An emptied list follows again, wherever the user was.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    click(6);
    for (int i = 0; i < 40; ++i)
        dlg->session().log_message("again " + std::to_string(i), 1, log_target::list);
    EXPECT_TRUE(newest_in_view(list()));
}

// The worker threads' lines (handed over to the window thread) come into
// view too: the statistics at the end of a stream below a long list.
TEST_F(QtMessageListTest, LinesOfTheWorkerThreadsComeIntoView) {
    open(two_channel_config);
    for (int i = 0; i < 40; ++i)
        dlg->session().log_message("before " + std::to_string(i), 1, log_target::list);
    click(4);
    ASSERT_EQ(text(1008), "30");
    ASSERT_TRUE(run_until([&] { return dlg->session().counters().points_worked_up.load() > 0; }));
    click(5);
    const auto has_statistics = [&] {
        return !list()->findItems(QStringLiteral("Channel 8: worked up"), Qt::MatchContains).isEmpty();
    };
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running() && has_statistics(); }));
    run_until([] { return false; }, 100);
    EXPECT_GT(list()->count(), 44);
    EXPECT_TRUE(newest_in_view(list())) << last_line();
}

} // namespace
