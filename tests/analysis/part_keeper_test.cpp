// The keeper's thread on real files: a part compressed by a sweep of the
// file's plain parts before its own job came is done, not a failure.
#include "measure/analysis/part_keeper.h"
#include "common/zstd_part.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PartKeeper, APartTheSweepCompressedBeforeItsOwnJobIsDone) {
    TempFolder folder("part_keeper_test");
    MessageLog log;
    log.set_debug_filename(folder.file("debug.log"));
    log.set_debug_level_file(1);
    const std::string live = folder.file("out.txt");
    const std::string part = folder.file("out_20270103_120000.txt");
    folder.write("out.txt", "live\r\n");
    folder.write("out_20270103_120000.txt", "0\t1\r\n1\t1\r\n");
    PartKeeping keeping;
    keeping.compression = PartCompression::zstd;
    {
        PartKeeper keeper(log);
        // The sweep of the stream's start ran only after the part was moved
        // aside; the part's own job follows it.
        keeper.take_up(PartJob{live, std::string(), keeping, {live}, 0});
        keeper.take_up(PartJob{live, part, keeping, {live}, 0});
        keeper.wait_until_idle();
        EXPECT_EQ(keeper.figures().parts_compressed.load(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_TRUE(std::filesystem::exists(part + compressed_part_suffix));
    const std::string debug = folder.read("debug.log");
    EXPECT_EQ(debug.find("stays uncompressed"), std::string::npos) << debug;
}

} // namespace
