#pragma once
// The two forms a scrape gets: the Prometheus text exposition format
// (/metrics) and a JSON document (/status), both from one BoardSnapshot.

#include "measure/monitor/metrics_board.h"

#include <string>

std::string render_prometheus(const BoardSnapshot& board);
std::string render_json(const BoardSnapshot& board);
