#pragma once
// The alarm beep and the information beep. Where the machine has a console
// speaker we may use, the kernel plays the tone by itself (the call returns
// at once); otherwise the terminal bell rings. Neither ever fails the caller
// nor blocks it for longer than the tone lasts.

// A tone of `frequency_hz` for `duration_ms` (at most 133 ms are played).
void play_beep(int frequency_hz, int duration_ms);

// The system's information beep: the terminal bell.
void information_beep();
