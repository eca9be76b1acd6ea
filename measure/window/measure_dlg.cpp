#include "measure/window/measure_dlg.h"

#include "measure/acquisition/control_ids.h"
#include "measure/acquisition/measurement_thread.h"
#include "measure/analysis/analysis_thread.h"
#include "measure/analysis/stream_preparation.h"
#include "measure/window/single_channel_test.h"
#include "measure/window/window_texts.h"

MeasureDlg::MeasureDlg(WindowPort& window_port, std::shared_ptr<DrDaqDriver> driver, double ready_wait_seconds)
    : window(window_port), device(std::move(driver), ready_wait_seconds), workers_(*this, window_port),
      stream_(window_port, log, run_state, block_queue, device, counters, workers_, *this, interval_text) {
    log.attach_window(&window);
}

MeasureDlg::~MeasureDlg() { shutdown(); }

void MeasureDlg::shutdown() {
    if (workers_.running() > 0 && get_run_state() != run_stopped) {
        stop_measuring();
    }
    workers_.join_all([this] { window.process_events(10); });
}

void MeasureDlg::on_destroy() {
    if (timer_id != 0) {
        window.stop_timer(status_timer_id);
        timer_id = 0;
    }
    shutdown();
}

void MeasureDlg::on_command(int command) {
    switch (command) {
    case command_id::ok:
        on_ok();
        break;
    case command_id::start_stream:
        start_stream();
        break;
    case command_id::stop_measuring:
        stop_measuring();
        break;
    case command_id::delete_messages: {
        std::lock_guard<std::recursive_mutex> guard(log.log_lock);
        window.list_clear();
        break;
    }
    case command_id::get_all_channels:
        get_all_channels();
        break;
    case command_id::test_single_channel:
        test_single_channel(*this, test_series);
        break;
    case command_id::help:
        window.message_box(window_text::no_help, window_text::caption, BoxKind::ok_information);
        break;
    default:
        break;
    }
}

void MeasureDlg::on_hand_over(int level, std::string text, bool scroll) {
    log.receive_hand_over(level, std::move(text), scroll);
}

void MeasureDlg::on_close_window() { on_ok(); }

void MeasureDlg::start_stream() {
    stopped_by_user_ = false;
    stream_.start_stream();
}

void MeasureDlg::stop_measuring() {
    stopped_by_user_ = true;
    stream_.stop_measuring();
}

void MeasureDlg::exchange_fields_from_window() {
    exchange_fields(false);
    log.set_debug_filename(debug_filename);
}

void MeasureDlg::prepare_entries(const StreamParameters& stream_parameters) {
    for (const std::string& line : config_warning_lines) log_message(line, 1, log_target::file_and_list);
    add_default_channel_entries(config, stream_parameters.channels.data(), stream_parameters.n);
    prepare_print_entries(config, log, window);
    reset_channel_evaluation(config);
}

void MeasureDlg::before_workers_start() {
    analysis_settings_.raw_data_mode = raw_data_mode.load();
    analysis_settings_.raw_data_filename = raw_data_filename;
}

void MeasureDlg::run_thread_action(int action) {
    if (action == action_measurement) {
        MeasurementContext context{block_queue, device, run_state, log, window, counters};
        measurement_thread(context);
    } else if (action == action_analysis) {
        AnalysisContext context{block_queue, run_state,          log,       window,           config, counters, device,
                                request_interval_ms, analysis_settings_, analysis_memory_, &workers_, &plot_feed};
        analysis_thread(context);
    }
}
