// libFuzzer target: arbitrary bytes as a configuration file, through the
// reader and the loader, and as a ValueSpec text. Nothing may crash, hang or
// trip a sanitizer; errors are expected and ignored.

#include "measure/config/config_file_reader.h"
#include "measure/config/configuration.h"
#include "measure/config/configuration_report.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// One scratch file per process, rewritten for every input.
const std::string& scratch_file() {
    static const std::string name = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fuzz_config_XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        close(fd);
        return pattern;
    }();
    return name;
}

void write_scratch(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(scratch_file().c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ValueSpec spec;
    parse_value_spec(text, spec);
    (void)value_spec_text(spec);

    write_scratch(data, size);
    try {
        ConfigFileReader reader(scratch_file());
        for (int entries = 0; !reader.read_entry().empty(); ++entries) {
            if (entries > 1000000) std::abort(); // the reader must come to an end
        }
    } catch (const FileError&) {}

    Configuration config;
    std::string error_text;
    const int result = config.load_configuration(scratch_file(), error_text);
    if ((result == 0) != error_text.empty()) std::abort();
    if (result == 0) (void)configuration_report(config, scratch_file());
    return 0;
}
