#!/usr/bin/env bash
# The binary-check tests' handling of a missing tool: outside CI a test says SKIPPED and passes; in
# CI (CI=true) the same test fails, so that a check that could not run never shows as passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
status=0

# A test that needs a tool this machine has not.
probe() {
  CI=$1 bash -c 'source "$0/tests/scripts/script_test_lib.sh"; missing_tool "the frobnicator is not installed"; echo ran on' "$top"
}

out=$(probe "")
rc=$?
[ "$rc" = 0 ] && grep -q '^SKIPPED: the frobnicator is not installed$' <<<"$out" && ! grep -q 'ran on' <<<"$out" ||
  { echo "FAIL: outside CI: exit $rc: $out"; status=1; }
out=$(probe true)
rc=$?
[ "$rc" = 1 ] && grep -q 'missing in CI: the frobnicator is not installed' <<<"$out" && ! grep -q 'ran on' <<<"$out" ||
  { echo "FAIL: in CI: exit $rc: $out"; status=1; }
# A part of a test that is left out: the rest runs; in CI the test still fails at its end.
out=$(CI=true bash -c 'source "$0/tests/scripts/script_test_lib.sh"; missing_tool "a probe" partial; finish' "$top")
rc=$?
[ "$rc" = 1 ] || { echo "FAIL: a partial skip in CI passed: $out"; status=1; }
[ $status = 0 ] && echo "all checks passed"
exit $status
