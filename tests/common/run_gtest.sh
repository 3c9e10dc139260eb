#!/bin/sh
# Runs one GoogleTest program and fails it when it ended before GoogleTest
# finished its tests, whatever its exit code. A test that calls exit(0), or a
# component that ends the process from inside a test, would otherwise look
# like a pass without a single assertion having run.
#
# GoogleTest writes the file named by TEST_PREMATURE_EXIT_FILE when it starts
# and removes it when it ends normally. The file is made here, before the
# program starts, so that an exit even before GoogleTest starts is caught too.

marker=$(mktemp "${TMPDIR:-/tmp}/zf-gtest-running-XXXXXX") || exit 1
TEST_PREMATURE_EXIT_FILE=$marker "$@"
code=$?
if [ -e "$marker" ]; then
  rm -f "$marker"
  echo "run_gtest: $1 ended (exit code $code) before its tests had finished" >&2
  [ "$code" -eq 0 ] && code=1
fi
exit "$code"
