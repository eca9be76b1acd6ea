/*
 * Merges the core's note with Qt's part into exactly four lines. Each line has its own rule for
 * joining the two, and an empty core line gets a text of its own.
 */
#include "measure/window/qt/build_note.h"

#include <QString>
#include <QSysInfo>
#include <QtGlobal>

#include <vector>

#ifndef MEASURE_QT_LINK_TYPE
#define MEASURE_QT_LINK_TYPE "SHARED_LIBRARY"
#endif

namespace {

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a",
    // "" and "b".
    while (begin <= text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            if (begin < text.size()) lines.emplace_back(text.substr(begin));
            break;
        }
        lines.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::string qt_linkage() {
    const std::string type = MEASURE_QT_LINK_TYPE;
    return type == "STATIC_LIBRARY" ? "linked statically" : "linked as shared libraries";
}

} // namespace

std::string qt_build_note(std::string_view core_note) {
    std::vector<std::string> lines = split_lines(core_note);
    // Pads a short note with empty lines and drops any beyond the fourth, so the indexes 0 to 3
    // below are valid.
    lines.resize(4);
    const std::string qt_version = QT_VERSION_STR;
    const std::string runtime = qVersion();
    // QT_VERSION_STR is fixed at compile time, while qVersion() reports the library in use; the
    // second is named only when they differ.
    lines[0] += (lines[0].empty() ? "Built with Qt " : " and Qt ") + qt_version +
                (runtime == qt_version ? std::string() : " (running on Qt " + runtime + ")");
    if (lines[1].empty()) lines[1] = std::to_string(QSysInfo::WordSize) + "-bit program";
    lines[2] = "Qt Widgets and Charts " + qt_linkage() + (lines[2].empty() ? "" : "; " + lines[2]);
    if (lines[3].empty())
        lines[3] =
            "For " + QSysInfo::kernelType().toStdString() + " on " + QSysInfo::buildCpuArchitecture().toStdString();
    lines[3] += " with X11 or Wayland";
    return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3];
}
