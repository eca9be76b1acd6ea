// A real recording exported for analysis tools: two streams of the real
// measure binary into one raw data file with a rotation between them, each
// part with its description; measure-viewer --export to HDF5 and CSV, read
// back with h5py and pandas (tests/export/check_export.py, which also runs
// the user's guide's lines). Then the same recording with a damaged
// description and without any.
#include "tests/support/folder_test.h"
#include "tests/support/program_run.h"
#include "tests/support/tiny_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const configuration =
    "ENTRY_COMMON=\"export test\"\n"
    "    RAW_DATA_MAX_SIZE=\"80000\"\n"
    "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" NAME=\"pressure\" UNIT=\"mbar\"\n"
    "ENTRY_CHANNEL=\"8\" TYPE=\"1\" ACTION=\"1\" NAME=\"temperature\" UNIT=\"°C\"\n";

class ExportOfARecording : public FolderTest {
protected:
    ExportOfARecording() : FolderTest("export_test") {}

    void SetUp() override {
        FolderTest::SetUp();
        std::ofstream(path("rec.cfg")) << configuration;
        // Two streams of 0.5 s in real time into rec.txt: about 110 kB, so
        // one move aside, during the second stream.
        for (int stream = 0; stream < 2; ++stream) {
            starts_.push_back(
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
            const ProgramRun run =
                run_program(MEASURE_BINARY,
                            {"rec.cfg", "--headless", "--driver", "sim", "--sim",
                             "samples=5000; ch1=steps(1,1,1000); ch8=steps(-3,7,50)+const(5)", "--channels", "1,8",
                             "--interval", "100", "--raw-data", "2", "--raw-data-file", "rec.txt", "--duration", "0.7"},
                            folder.string());
            ASSERT_EQ(run.status, 0) << run.out << run.err;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("rec_", 0) == 0 && entry.path().extension() == ".txt") parts_.push_back(entry.path());
        }
        ASSERT_EQ(parts_.size(), 1u) << "the recording should have been moved aside once";
        parts_.push_back(path("rec.txt"));
    }

    ProgramRun export_to(const std::string& out) const {
        return run_program(VIEWER_BINARY, {"--export", out, "rec.txt"}, folder.string());
    }

    // Both exports, then the reading in Python; skipped when it cannot import its modules.
    void export_and_check(const std::string& mode, const std::string& note) {
        for (const char* out : {"rec.h5", "rec.csv"}) {
            const ProgramRun run = export_to(out);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_TRUE(run.printed("wrote 10000 rows of 2 streams from 2 files")) << run.out;
            if (note.empty()) {
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
            }
        }
        std::vector<std::string> arguments = {CHECK_EXPORT, GUIDE, folder.string(), mode};
        for (const fs::path& part : parts_)
            arguments.push_back(part.string());
        arguments.push_back("--");
        for (double start : starts_)
            arguments.push_back(std::to_string(start));
        const ProgramRun check = run_program("/usr/bin/python3", arguments, folder.string());
        if (check.status == 77) GTEST_SKIP() << check.out;
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }

    std::vector<double> starts_;
    std::vector<fs::path> parts_;
};

TEST_F(ExportOfARecording, ReadsBackWithNamesUnitsAndClockTimes) {
    // Each part has the records of its streams: the first both starts, the
    // second the stream that went on in it.
    std::ifstream first(parts_[0].string() + ".json");
    std::ifstream second(parts_[1].string() + ".json");
    std::vector<std::string> lines[2];
    for (std::string line; std::getline(first, line);)
        lines[0].push_back(line);
    for (std::string line; std::getline(second, line);)
        lines[1].push_back(line);
    ASSERT_EQ(lines[0].size(), 2u);
    ASSERT_EQ(lines[1].size(), 1u);
    EXPECT_NE(lines[0][1].find("\"continued\":false"), std::string::npos) << lines[0][1];
    EXPECT_NE(lines[1][0].find("\"continued\":true"), std::string::npos) << lines[1][0];
    EXPECT_NE(lines[1][0].find("\"name\":\"temperature\",\"unit\":\"°C\""), std::string::npos) << lines[1][0];
    export_and_check("described", "");
}

TEST_F(ExportOfARecording, DamagedDescriptionFallsBackAndSaysSo) {
    // Cut in the middle of its first record, as a full disk might leave it.
    const std::string description = parts_[0].string() + ".json";
    const std::string text = read_file(description);
    write_file(description, text.substr(0, 40));
    export_and_check("plain", "is damaged (line 1");
}

TEST_F(ExportOfARecording, WithoutDescriptionColumnsAndSecondsSinceTheStart) {
    for (const fs::path& part : parts_)
        fs::remove(part.string() + ".json");
    export_and_check("plain", "no description");
}

TEST_F(ExportOfARecording, RefusalsNameTheCause) {
    const ProgramRun unknown = export_to("rec.xlsx");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("name it .h5 (HDF5) or .csv"), std::string::npos) << unknown.err;
    const ProgramRun unwritable = export_to(path("missing/rec.h5"));
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot create"), std::string::npos) << unwritable.err;
    const ProgramRun span =
        run_program(VIEWER_BINARY, {"--export", "rec.csv", "rec.txt", "--from", "noon"}, folder.string());
    EXPECT_EQ(span.status, 2);
    EXPECT_NE(span.err.find("\"noon\" is no time"), std::string::npos) << span.err;
    EXPECT_FALSE(fs::exists(path("rec.csv")));

    // An export over a file of the recording would empty what it reads.
    const std::string before = read_file(parts_[0].string());
    const std::string part_csv = parts_[0].string() + ".csv";
    fs::create_symlink(parts_[0], part_csv);
    const ProgramRun over = run_program(VIEWER_BINARY, {"--export", part_csv, "rec.txt"}, folder.string());
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("a file of the recording itself"), std::string::npos) << over.err;
    EXPECT_EQ(read_file(parts_[0].string()), before);
}

// A disk that fills up under the export, at every size up to the whole
// file: either the whole export, or status 1 with the system's message
// naming the file and nothing left on the disk (never a crash, never a file
// that looks complete and is not).
TEST_F(ExportOfARecording, AFullDiskEndsTheExportWithTheSystemsMessage) {
    for (const char* name : {"rec.h5", "rec.csv"}) {
        SCOPED_TRACE(name);
        std::uintmax_t whole = 0;
        {
            ASSERT_EQ(export_to(name).status, 0);
            whole = fs::file_size(path(name));
            fs::remove(path(name));
        }
        int failures = 0;
        for (std::uintmax_t size = 4096; size < whole + 8192; size += 4096) {
            SCOPED_TRACE(size);
            TinyDisk disk(folder / "tiny", std::to_string(size));
            REQUIRE_TINY_DISK(disk);
            const std::string out = disk.path(name);
            const ProgramRun run = export_to(out);
            if (run.status == 0) {
                EXPECT_EQ(fs::file_size(out), whole);
                continue;
            }
            ++failures;
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("cannot write " + out), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(out));
            EXPECT_EQ(disk.free_bytes(), static_cast<double>(size)) << "the disk's space is given back";
        }
        EXPECT_GT(failures, 0);
    }
}

// Ctrl-C during an export: the export stops, its file goes, and the file it
// would have replaced is as it was. The writes of the export are slowed
// down, so that the signal comes while it writes.
TEST_F(ExportOfARecording, AnExportStoppedByCtrlCKeepsTheFileItWouldReplace) {
    write_file(path("rec.h5"), "the last export");
    RunOptions options;
    options.environment = {
        {"LD_PRELOAD", FAULT_INJECT_LIBRARY}, {"FAULT_DELAY_PATH", "rec.h5.part"}, {"FAULT_DELAY_MS", "50"}};
    // A sanitizer build wants its runtime first; the shim goes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    options.kill = KillPlan{30.0, [this] { return fs::exists(path("rec.h5.part")); }, SIGINT};
    const ProgramRun run = run_program(VIEWER_BINARY, {"--export", "rec.h5", "rec.txt"}, folder.string(), options);
    EXPECT_EQ(run.status, 128 + SIGINT) << run.out << run.err;
    EXPECT_NE(run.err.find("the export was stopped by Ctrl-C (SIGINT); rec.h5 is not written"), std::string::npos)
        << run.err;
    EXPECT_TRUE(read_file(path("rec.h5")) == "the last export");
    EXPECT_FALSE(fs::exists(path("rec.h5.part")));
}

} // namespace
