#!/usr/bin/env bash
# scripts/check-layers: the tree keeps its layers, and the check finds a
# header included from a layer above and a type of a layer above declared.
set -euo pipefail
root=$1
"$root/scripts/check-layers" "$root" || { echo "the tree breaks its layers"; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp "$root/ARCHITECTURE.md" "$tree/"
mkdir -p "$tree/measure/config" "$tree/measure/acquisition" "$tree/measure/analysis" "$tree/measure/session"
printf 'struct AnalysisContext {\n    int rows;\n};\n' > "$tree/measure/analysis/analysis_context.h"
printf 'class Session {};\n' > "$tree/measure/session/session.h"
printf '#include "measure/config/model.h"\nstruct AnalysisContext;\n' > "$tree/measure/acquisition/monitor.h"
printf '#include "measure/session/session.h"\n' > "$tree/measure/config/model.h"
printf '#include "measure/session/session.h"\nint main() {}\n' > "$tree/measure/config/main.cpp"
status=0
output=$("$root/scripts/check-layers" "$tree" 2>&1) || status=$?
[ "$status" -eq 1 ] || { echo "status $status, not 1: $output"; exit 1; }
for breach in "measure/acquisition/monitor.h: declares AnalysisContext of \`measure_analysis\`" \
    "measure/config/model.h: includes measure/session/session.h of \`measure_session\`"; do
    grep -qF "$breach" <<< "$output" || { echo "not found: $breach"$'\n'"$output"; exit 1; }
done
# A program's main.cpp and an include from below are no breach.
[ "$(grep -c '^measure/' <<< "$output")" -eq 2 ] || { echo "more than the two breaches: $output"; exit 1; }
