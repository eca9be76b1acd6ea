# Shared by run_bench and run_realistic (sourced, not run).
#
# The caller sets: bin (folder with measure and format_floor), rows, folder
# (scratch folder, removed at exit), floor_kind (raw|realistic), sim_text,
# config_args (array: the configuration file, or nothing), measure_args
# (array: the measure options after --sim), output_file (the file whose
# bytes per row are shown), scratch_files (array: files every run starts
# without), and calls run_pipeline_bench.
#
# Environment:
#   BASELINE=<bin folder>  a second measure, run alternately with the first
#                          in the same bench, so both see the same machine
#   REPEAT=<n>             runs per figure, the median is shown (default 3)
#   ONE_CORE=<cpu>         the core of the one-core figures and the floor (default 0)
#   METRICS_PORT=<port>    the measure under test (not the baseline) serves its
#                          metrics on 127.0.0.1:<port>, and a scraper reads
#                          /metrics ten times a second during every run
#
# Throughput is the rows worked up per second of analysis time: the sum of
# the time usage of every action but the pause between cycles (69).

repeat=${REPEAT:-3}
one_core=${ONE_CORE:-0}

# One run of measure: prints "rows_per_second peak_kb bytes_per_row" and
# leaves the time usage line in $folder/usage.txt.
#   measure_once <measure bin folder> <rows> [command prefix...]
measure_once() {
    local measure_bin=$1 run_rows=$2
    shift 2
    rm -f "${scratch_files[@]}"
    local run_duration watch_args=()
    run_duration=$(awk -v r="$run_rows" 'BEGIN { printf "%.1f", r / 1000000 + 1 }')
    if [ -n "${METRICS_PORT:-}" ] && [ "$measure_bin" = "$bin" ]; then
        watch_args=(--metrics "127.0.0.1:$METRICS_PORT")
    fi
    /usr/bin/time -f "%M" -o "$folder/time.out" "$@" "$measure_bin/measure" "${config_args[@]}" --headless \
        --driver sim --sim "${paced_text:-$sim_text}; samples=$run_rows" --duration "$run_duration" "${measure_args[@]}" \
        "${watch_args[@]}" > "$folder/log.out"
    grep "Time usage for action" "$folder/log.out" | sed 's/.*Time usage for action //' > "$folder/usage.out"
    local worked bytes
    worked=$(grep -o "Channel 1: worked up [0-9.e+]* pts" "$folder/log.out" | awk '{ print $5 }')
    bytes=$(stat -c %s "$output_file" 2> /dev/null || echo 0)
    awk -v usage="$(cat "$folder/usage.out")" -v worked="$worked" -v bytes="$bytes" \
        -v peak="$(tail -1 "$folder/time.out")" '
        BEGIN {
            busy = 0; n = split(usage, parts, "|")
            for (i = 1; i <= n; i++) {
                if (split(parts[i], kv, ":") == 2 && kv[1] + 0 != 69) busy += kv[2]
            }
            rows = worked + 0
            if (busy <= 0 || rows <= 0) { print "0 0 0"; exit }
            printf "%.0f %d %.1f\n", rows / busy, peak, bytes / rows
        }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The floor on one core: prints "rows_per_second bytes_per_row" (medians).
floor_figures() {
    local i results=()
    for ((i = 0; i < repeat; i++)); do
        results+=("$(taskset -c "$one_core" "$bin/format_floor" "$floor_kind" "$rows" "$folder/floor.out" "$sim_text")")
        rm -f "$folder/floor.out"
    done
    printf '%s\n' "${results[@]}" | awk '{ print $1 }' | median | tr '\n' ' '
    printf '%s\n' "${results[0]}" | awk '{ print $2 }'
}

# Figures of one configuration for the current and (if set) the baseline
# measure, run alternately; prints one line per binary.
#   compare_figures <label> [command prefix...]
compare_figures() {
    local label=$1
    shift
    local i current=() base=() line
    for ((i = 0; i < repeat; i++)); do
        if [ -n "${BASELINE:-}" ]; then base+=("$(measure_once "$BASELINE" "$rows" "$@")"); fi
        current+=("$(measure_once "$bin" "$rows" "$@")")
        cp "$folder/usage.out" "$folder/usage_$label.out"
    done
    local now_rate now_peak now_bytes
    now_rate=$(printf '%s\n' "${current[@]}" | awk '{ print $1 }' | median)
    now_peak=$(printf '%s\n' "${current[@]}" | awk '{ print $2 }' | sort -g | tail -1)
    now_bytes=$(printf '%s\n' "${current[0]}" | awk '{ print $3 }')
    print_row "$label" "$now_rate" "$now_peak" "$now_bytes" ""
    if [ -n "${BASELINE:-}" ]; then
        local base_rate base_peak
        base_rate=$(printf '%s\n' "${base[@]}" | awk '{ print $1 }' | median)
        base_peak=$(printf '%s\n' "${base[@]}" | awk '{ print $2 }' | sort -g | tail -1)
        print_row "$label, baseline" "$base_rate" "$base_peak" "$(printf '%s\n' "${base[0]}" | awk '{ print $3 }')" \
            "$(awk -v a="$now_rate" -v b="$base_rate" 'BEGIN { if (b > 0) printf "now %.2f x baseline", a / b }')"
    fi
    eval "rate_$label=$now_rate"
}

# label rows_per_second peak_kb bytes_per_row remark
print_row() {
    awk -v label="$1" -v rate="$2" -v peak="$3" -v bytes="$4" -v remark="$5" -v floor="$floor_rate" '
        BEGIN {
            printf "%-22s %7.2f M rows/s = %5.2f x real time, %.2f of the floor, %5.1f bytes/row, peak memory %4.0f MB  %s\n",
                label, rate / 1e6, rate / 1e6, (floor > 0 ? rate / floor : 0), bytes, peak / 1024, remark
        }'
}

# Peak memory of a short and a long run in real-time pacing, where the
# analysis keeps up and the block pool holds only a few blocks: the long run
# must not need more. (In fast pacing the peak follows how far the analysis
# lags behind, up to the whole pool.)
memory_growth() {
    local short=2000000 long=8000000 short_peak long_peak
    paced_text=${sim_text/fast/real}
    short_peak=$(measure_once "$bin" "$short" | awk '{ print $2 }')
    long_peak=$(measure_once "$bin" "$long" | awk '{ print $2 }')
    paced_text=
    awk -v s="$short" -v l="$long" -v sp="$short_peak" -v lp="$long_peak" '
        BEGIN {
            # A block of 10 channels at 1 us is 2 MB; how many are in flight
            # at the peak varies with the machine load, up to a few.
            printf "memory growth (real-time pacing): peak %.1f MB after %d rows, %.1f MB after %d rows: %+.1f MB (%s)\n",
                sp / 1024, s, lp / 1024, l, (lp - sp) / 1024,
                (lp - sp <= 8192 ? "no growth beyond the blocks in flight (4 blocks of 2 MB)" : "GROWS")
        }'
}

# target_line <label> <rows_per_second> <needed rows_per_second>
target_line() {
    awk -v label="$1" -v rate="$2" -v need="$3" '
        BEGIN {
            printf "target %-44s %s (%.2f M rows/s of %.2f M)\n", label ":", (rate >= need ? "MET" : "not met"),
                rate / 1e6, need / 1e6
        }'
}

# Reads /metrics ten times a second until killed (nothing answers between
# runs), over bash's own /dev/tcp: one HTTP/1.0 request per connection.
scrape_loop() {
    while true; do
        if exec 3<> "/dev/tcp/127.0.0.1/$METRICS_PORT"; then
            printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3
            timeout 1 cat <&3 > /dev/null || true
            exec 3<&-
        fi 2> /dev/null
        sleep 0.1
    done
}

run_pipeline_bench() {
    if [ -n "${METRICS_PORT:-}" ]; then
        scrape_loop &
        scraper=$!
        trap 'kill "$scraper" 2> /dev/null; rm -rf "$folder"' EXIT
        echo "metrics: the measure under test serves 127.0.0.1:$METRICS_PORT, scraped 10 times a second"
    fi
    local floor
    floor=$(floor_figures)
    floor_rate=${floor%% *}
    awk -v rate="$floor_rate" -v bytes="${floor##* }" '
        BEGIN { printf "%-22s %7.2f M rows/s, %.1f bytes/row (minimal two-digit loop, 1 MiB writes, one core)\n",
                "floor", rate / 1e6, bytes }'
    compare_figures all_cores
    if command -v taskset > /dev/null; then
        compare_figures one_core taskset -c "$one_core"
    fi
    memory_growth
}
