#!/usr/bin/env bash
# Lists the tests that the last ctest run in a build folder skipped, each
# with its reason (the text a test gives when it skips), so that a machine
# that cannot run some tests (no second user, no cgroup to write, one CPU)
# shows which and why.
#
#   bash scripts/skipped-tests.sh BUILD_FOLDER
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
    echo "  (no tests were run in $1)"
    exit 0
fi
# GoogleTest writes "[ RUN      ] Suite.Test", then for a skip a line
# "file:line: Skipped" followed by the reason, then "[  SKIPPED ] Suite.Test".
awk '
    /^\[ RUN      \] / { name = $4; reason = ""; inReason = 0; next }
    name != "" && /: Skipped$/ { inReason = 1; next }
    name != "" && /^\[  SKIPPED \] / {
        print "  " name ": " (reason == "" ? "(no reason given)" : reason)
        count++
        name = ""; inReason = 0
        next
    }
    /^\[       OK \] |^\[  FAILED  \] / { name = ""; inReason = 0; next }
    inReason && NF > 0 { reason = reason == "" ? $0 : reason " " $0 }
    END { if (count == 0) print "  none" }
' "$log"
