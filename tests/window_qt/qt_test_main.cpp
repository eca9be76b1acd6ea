// The tests' main: one QApplication on the offscreen platform for all tests.
#include "common/c_numbers.h"

#include <QApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Qt's libraries (and GLib, whose event loop and slice allocator Qt's
// threads use) are not built with ThreadSanitizer, so the locks inside
// them (event queues, allocators, the platform plugin's threads) are
// invisible to it: accesses made inside Qt are not checked. Our own code
// stays checked; what worker threads hand to the window thread goes through
// a std::mutex.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6Charts.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    keep_c_numbers();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
