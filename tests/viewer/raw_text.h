#pragma once
// Fixtures of the viewer's tests: the text of a raw data file as Measure
// writes it (rows of samples each ended by a tab, the block line after the
// last row of a block, an empty line after every block, CR LF line ends).

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

struct TestBlock {
    std::vector<std::vector<int>> rows;
    double start_time = 0.0;
    double end_time = 0.0;
    int running_index = 1;
};

inline std::string raw_text(const std::vector<TestBlock>& blocks) {
    std::string text;
    bool first_row = true;
    for (const TestBlock& block : blocks) {
        for (std::size_t r = 0; r < block.rows.size(); ++r) {
            if (!first_row) text += "\r\n";
            first_row = false;
            for (int value : block.rows[r])
                text += std::to_string(value) + "\t";
            if (r + 1 == block.rows.size()) {
                char line[160];
                std::snprintf(line, sizeof line, "%.6f \t%.6f \t%i \t%i \t%zu \t last line of block\r\n",
                              block.start_time, block.end_time, block.running_index, block.running_index,
                              block.rows.size());
                text += line;
            }
        }
    }
    return text;
}

// `count` blocks of `rows` rows of `channels` random-walk samples with
// spikes, overflows (32767) and underflows (-32767) sprinkled in; the first
// column stays non-negative unless `negative_first` is set. Blocks are 0.1 s
// long and numbered from `first_index`.
inline std::vector<TestBlock> random_blocks(unsigned seed, int count, int rows, int channels, bool negative_first,
                                            int first_index = 1, double start = 0.0) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(-40, 40);
    std::uniform_int_distribution<int> event(0, 199);
    std::vector<int> value(channels, 1000);
    std::vector<TestBlock> blocks;
    for (int b = 0; b < count; ++b) {
        TestBlock block;
        block.running_index = first_index + b;
        block.start_time = start + 0.1 * b;
        block.end_time = start + 0.1 * (b + 1);
        for (int r = 0; r < rows; ++r) {
            std::vector<int> row(channels);
            for (int c = 0; c < channels; ++c) {
                value[c] += step(random);
                const int e = event(random);
                int v = value[c];
                if (e == 0)
                    v = 32767;
                else if (e == 1)
                    v = -32767;
                else if (e < 5)
                    v += 3000; // a spike of one sample
                if (c == 0 && !negative_first) v = v < 0 ? -v : v;
                if (c == 0 && negative_first && e == 7) v = -std::abs(v) - 1;
                row[c] = v;
            }
            block.rows.push_back(row);
        }
        blocks.push_back(block);
    }
    return blocks;
}
