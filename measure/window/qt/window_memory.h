#pragma once
// What the window keeps between runs, at the user's wish: its size and
// position, the live plot's span, whether its time axis reads clock time and
// whether it shows one lane per series. Kept in the user's Qt settings
// (~/.config/Measure/measure.ini); the measurement's own settings still come
// only from the configuration file and the window's controls.

class MeasureWindow;
class QSettings;

// Before the window is shown. A missing or unusable entry keeps the default.
void restore_window_memory(MeasureWindow& window, QSettings& settings);
// When the window has ended.
void save_window_memory(const MeasureWindow& window, QSettings& settings);
