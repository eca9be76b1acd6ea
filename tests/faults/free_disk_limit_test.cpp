// The free-disk limit (MIN_FREE_DISK_SPACE="path;minimum", minimum a whole
// number of 1,000,000 bytes) against a tmpfs whose free space is exactly the
// limit, one page above it and one page below it; and a disk that fills
// while the raw data file grows.
#include "tests/faults/scenario_fixture.h"

#include <cstdlib>

namespace {

using FreeDiskLimit = FaultScenario;

constexpr const char* disk_size = "64000000"; // 15625 pages of 4096 bytes: 64 units exactly

struct Case {
    const char* name;
    const char* size; // the tmpfs size, all of it free
    bool stops;
};

TEST_F(FreeDiskLimit, AtJustAboveAndJustBelowTheFreeSpace) {
    const std::vector<Case> cases = {
        {"free space at the limit", "64000000", false},
        {"one page above the limit", "64004096", false},
        {"one page below the limit", "63995904", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyDisk disk(folder / "disk", c.size);
        REQUIRE_TINY_DISK(disk);
        const double free = disk.free_bytes();
        ASSERT_EQ(free, std::strtod(c.size, nullptr));
        const std::string config =
            write_file("limit.cfg", "ENTRY_COMMON=\"limit\" MIN_FREE_DISK_SPACE=\"" + disk.path("") + ";64\"\n");
        std::vector<std::string> arguments = counter_stream("fast; samples=3000", path("raw.txt"), 1.5);
        arguments.insert(arguments.begin(), config);
        ProgramRun result = run_measure(arguments);
        char message[400];
        std::snprintf(message, sizeof message,
                      "MEASUREMENT STOPPED BY PROGRAM, as free disk space of %s is only %g bytes",
                      disk.path("").c_str(), free);
        EXPECT_EQ(result.status, c.stops ? 3 : 0) << result.out;
        EXPECT_EQ(result.times_printed(message), c.stops ? 1u : 0u) << result.out;
        EXPECT_EQ(result.times_printed("MEASUREMENT STOPPED BY PROGRAM"), c.stops ? 1u : 0u) << result.out;
        std::filesystem::remove(path("raw.txt"));
        disk.unmount();
    }
}

// The raw data file fills the disk under its own limit: the measurement
// stops once, with the free space it saw, and every row up to then is there.
TEST_F(FreeDiskLimit, TheRawDataFileFillsTheDisk) {
    TinyDisk disk(folder / "disk", disk_size);
    REQUIRE_TINY_DISK(disk);
    const std::string raw = disk.path("raw.txt");
    const std::string config =
        write_file("limit.cfg", "ENTRY_COMMON=\"limit\" MIN_FREE_DISK_SPACE=\"" + disk.path("") + ";63\"\n");
    const std::string sim = "fast; samples=2000000";
    std::vector<std::string> arguments = counter_stream(sim, raw, 20);
    arguments.insert(arguments.begin(), config);
    ProgramRun result = run_measure(arguments);
    EXPECT_EQ(result.status, 3) << result.out;
    const std::string start = "MEASUREMENT STOPPED BY PROGRAM, as free disk space of " + disk.path("") + " is only ";
    ASSERT_EQ(result.times_printed(start), 1u) << result.out;
    const double seen = std::strtod(result.out.c_str() + result.out.find(start) + start.size(), nullptr);
    EXPECT_LT(seen, 63e6);
    EXPECT_GT(seen, 50e6);
    RowSequenceResult rows = check_on_disk(raw, counter_options(sim));
    EXPECT_TRUE(rows.ok) << rows.error;
    EXPECT_GT(rows.rows, 50000u);
    EXPECT_LT(rows.rows, 2000000u);
    EXPECT_EQ(rows.rows_in_open_block, 0u);
}

} // namespace
