// Which files are parts of a file, and which of them a budget deletes:
// the oldest first, never the live file, never a part of another file.
#include "measure/analysis/part_retention.h"
#include "tests/support/temp_folder.h"

#include "tests/analysis/local_moment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Cuts the folder path and one separator off each path, so the expected lists can hold bare file
// names. This works only for parts that lie directly in the folder.
std::vector<std::string> names_of(const std::vector<FilePart>& parts, const TempFolder& folder) {
    std::vector<std::string> names;
    for (const FilePart& part : parts)
        names.push_back(part.path.substr(folder.path().size() + 1));
    return names;
}

class PartRetention : public ::testing::Test {
protected:
    void SetUp() override {
        // Each decoy misses the pattern in its own way: another base name, no stamp, a time of
        // five digits, another extension, a counter of one digit instead of two, or the .tmp
        // ending of an unfinished compression.
        for (const char* name : {"raw.txt", "raw2.txt", "raw_x.txt", "raw_20270101_000000.txt.zst.tmp",
                                 "raw2_20270101_000000.txt", "raw_20270101_00000.txt", "raw_20270101_000000.csv",
                                 "raw_20270101_000000_1.txt", "out_20270101_000000.txt"}) {
            folder.write(name, "not a part of raw.txt");
        }
        // Written out of order: the listing sorts by stamp and counter.
        folder.write("raw_20270102_000000.txt.zst", std::string(100, 'c'));
        // The four parts hold 200, 300, 100 and 400 bytes from oldest to newest, 1000 in all. The
        // byte budgets of the tests below are worked out from these sizes.
        folder.write("raw_20270101_120000_01.txt", std::string(300, 'b'));
        folder.write("raw_20270101_120000.txt", std::string(200, 'a'));
        folder.write("raw_20270103_000000.txt", std::string(400, 'd'));
    }
    TempFolder folder{"part-retention"};
};

TEST_F(PartRetention, ListsOnlyThePartsOfTheFileOldestFirst) {
    const std::vector<FilePart> parts = list_file_parts(folder.file("raw.txt"));
    EXPECT_EQ(names_of(parts, folder),
              (std::vector<std::string>{"raw_20270101_120000.txt", "raw_20270101_120000_01.txt",
                                        "raw_20270102_000000.txt.zst", "raw_20270103_000000.txt"}));
    // Stops the test here if the count is wrong, because the checks below index into the list.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].bytes, 200u);
    EXPECT_EQ(parts[0].stamp, local_moment(2027, 1, 1, 12, 0, 0));
    // Both parts of 12:00:00 have the same stamp, so only the counter puts this one second.
    EXPECT_EQ(parts[1].counter, 1);
    EXPECT_TRUE(parts[2].compressed);
    EXPECT_EQ(unfinished_compressions(folder.file("raw.txt")),
              std::vector<std::string>{folder.file("raw_20270101_000000.txt.zst.tmp")});
}

TEST_F(PartRetention, DeletesTheOldestBeyondEitherBudget) {
    const std::vector<FilePart> parts = list_file_parts(folder.file("raw.txt"));
    // At this moment the two parts of January 1 are 2.75 days old and the one of January 2 is
    // 2.25, so a limit of 2.5 days falls between them.
    const std::time_t now = local_moment(2027, 1, 4, 6, 0, 0);
    struct Case {
        const char* name;
        // A 0 in days or bytes switches that limit off: the case by age deletes only two parts
        // although its bytes are 0.
        double days;
        double bytes;
        std::vector<std::string> deleted;
    };
    // Bytes are counted down from 1000, oldest part first: 1000 - 200 = 800 meets a budget of 800,
    // and a further 300 less meets 500. With 900 the bytes alone would delete one part, but the
    // age takes two.
    const std::vector<Case> cases = {
        {"nothing beyond", 10, 1000, {}},
        {"by age", 2.5, 0, {"raw_20270101_120000.txt", "raw_20270101_120000_01.txt"}},
        {"by bytes: the rest fits", 0, 500, {"raw_20270101_120000.txt", "raw_20270101_120000_01.txt"}},
        {"by bytes: exactly at the budget stays", 0, 800, {"raw_20270101_120000.txt"}},
        {"both: the one that deletes more holds", 2.5, 900, {"raw_20270101_120000.txt", "raw_20270101_120000_01.txt"}},
        {"every part, never more",
         0,
         1,
         {"raw_20270101_120000.txt", "raw_20270101_120000_01.txt", "raw_20270102_000000.txt.zst",
          "raw_20270103_000000.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartKeeping keeping;
        keeping.keep_days = c.days;
        keeping.keep_bytes = c.bytes;
        EXPECT_EQ(names_of(parts_beyond_budget(parts, keeping, now, {folder.file("raw.txt")}), folder), c.deleted);
    }
}

TEST_F(PartRetention, NeverALiveFileWhateverItsName) {
    // Another entry of the stream writes a file named like a part.
    const std::vector<FilePart> parts = list_file_parts(folder.file("raw.txt"));
    PartKeeping keeping;
    // One byte is less than any part holds, so without the live list all four would go.
    keeping.keep_bytes = 1;
    const std::vector<std::string> live = {folder.file("raw.txt"), folder.file("raw_20270101_120000.txt")};
    const std::vector<std::string> deleted =
        names_of(parts_beyond_budget(parts, keeping, local_moment(2027, 1, 4, 0, 0, 0), live), folder);
    EXPECT_EQ(std::count(deleted.begin(), deleted.end(), "raw_20270101_120000.txt"), 0);
    // The live file is passed over and does not end the deleting: the three newer parts still go.
    EXPECT_EQ(deleted.size(), 3u);
}

} // namespace
