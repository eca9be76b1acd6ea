#pragma once
// SessionEvents: everything the measurement core tells its front end (the
// window, the headless console, a test). It is the only way the layers below
// the front end reach the user: status texts and codes, the result rows,
// the message list, message boxes and the end of a stream. No control
// numbers: each front end maps the typed events onto its own widgets.
//
// Threads. The front end's own thread (the one that created the Session and
// calls its operations) is the "front-end thread". The worker threads call
// status_text, status_code, result_label, result_value, hand_over,
// message_box and stream_ended; a realisation must not make them wait for
// the front-end thread, except message_box, which waits for its answer (the
// front-end thread keeps answering while it waits for the workers to end).

#include <string>
#include <string_view>

// What a message box offers. The realisation picks icon and buttons from it.
enum class BoxKind {
    ok,             // an OK button
    ok_error,       // an OK button and the error icon
    ok_information, // an OK button and the information icon
    yes_no,         // Yes and No buttons
};

// Captions of the program's message boxes: its own name, and the name of
// its program file for the boxes about a running measurement.
constexpr const char* program_caption = "Measure";
constexpr const char* program_file_caption = "Measure.exe";

// Answers of a message box (the toolkit's usual numbers).
constexpr int answer_ok = 1;
constexpr int answer_yes = 6;
constexpr int answer_no = 7;

// The boxes of the status area.
enum class StatusBox {
    device_status_code, // the last driver status in hexadecimal
    device_message,     // the text of the last device operation
    run_state_number,
    run_state_text,
    measurement_points, // values per channel fetched
    measurement_text,   // the measurement thread's text
    analysis_points,    // values per channel worked up
    analysis_text,      // the analysis thread's text
    stream_seconds,     // seconds since the stream started
};

// Why a stream ended.
enum class StreamEnd {
    stopped_by_user,    // stop() (the Stop button, a signal, the end of --duration)
    stopped_by_program, // a write error, too little disk space, an illegal condition
};

// Result rows: row 0 is the time column, rows 1..9 the items.
constexpr int result_rows = 10;

class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    // The status area. Any thread; never waits.
    virtual void status_text(StatusBox box, std::string_view text) = 0;
    virtual void status_code(StatusBox box, int value) = 0;

    // The result rows (0..9): labels set at Start Stream, values while streaming. Any thread; never waits.
    virtual void result_label(int row, std::string_view text) = 0;
    virtual void result_value(int row, std::string_view text) = 0;

    // The message list. Front-end thread only; MessageLog counts the lines
    // and clears the list when it holds more than message_list_limit.
    virtual void list_add(std::string_view line) = 0; // a log line without its final newline
    virtual void list_clear() = 0;
    virtual void list_set_top(int index) = 0; // index < 0 shows the first line

    // A worker's text for the list: the realisation posts it to the
    // front-end thread, which passes it to Session::receive_hand_over. Any
    // thread; never waits.
    virtual void hand_over(int level, std::string text) = 0;

    // Modal box; returns the answer (answer_ok, answer_yes, answer_no). An
    // empty caption means the program's own caption. Any thread.
    virtual int message_box(std::string_view text, std::string_view caption, BoxKind kind) = 0;

    // The last worker thread of a stream is about to end. Called on that
    // worker thread; never waits.
    virtual void stream_ended(StreamEnd why) { (void)why; }
};
