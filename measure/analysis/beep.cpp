#include "measure/analysis/beep.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <initializer_list>

namespace {

constexpr int longest_tone_ms = 133;
constexpr long speaker_clock_hz = 1193180; // the PC speaker's timer clock

// KDMKTONE asks the kernel to play and end the tone; it never waits.
bool console_tone(int frequency_hz, int duration_ms) {
    if (frequency_hz <= 0 || duration_ms <= 0) return false;
    for (const char* device : {"/dev/console", "/dev/tty0"}) {
        const int fd = open(device, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        const long period = speaker_clock_hz / frequency_hz;
        const unsigned long tone = (static_cast<unsigned long>(duration_ms) << 16) | static_cast<unsigned long>(period);
        const bool played = ioctl(fd, KDMKTONE, tone) == 0;
        close(fd);
        if (played) return true;
    }
    return false;
}

// The bell of the controlling terminal, if there is one. Non-blocking, so a
// terminal stopped by flow control cannot hold the caller.
void terminal_bell() {
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t ignored = write(fd, "\a", 1);
    close(fd);
}

} // namespace

void play_beep(int frequency_hz, int duration_ms) {
    if (duration_ms > longest_tone_ms) duration_ms = longest_tone_ms;
    if (!console_tone(frequency_hz, duration_ms)) terminal_bell();
}

void information_beep() {
    terminal_bell();
}
