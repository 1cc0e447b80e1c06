#!/usr/bin/env bash
# Checks scripts/run-suite on a fake ctest suite (tests/runner/fake_suite): only a test that died
# before printing anything of its own, or whose only failures are a child process that Wine could
# not start, is tried once more; one that failed an assertion, timed out or crashed after starting
# fails the suite at once, and every test tried again is named with the reason.
#   run_suite_test.sh RUN_SUITE
set -uo pipefail
run_suite=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name | fake tests (modes) | expected exit status | ctest runs | tests tried again (NAME<TAB>outcome, ";"
# between) | runs of each mode | tests named as failing the suite (";" between)
scenarios=(
  "all pass|pass|0|1||pass=1|"
  "start crashes run again and pass|pass start-crash-once silent-once|0|2|Fake.SilentOnce	passed;Fake/StartCrash.Once/0	passed|pass=1 start-crash-once=2 silent-once=2|"
  "an assertion that fails once fails the suite|pass assert-once|1|1||pass=1 assert-once=1|Fake.AssertionFailsOnce"
  "a silent timeout is no start crash|hang-silent|1|1||hang-silent=1|Fake.HangsSilently"
  "a timeout that would pass alone fails the suite|pass hang-once|1|1||pass=1 hang-once=1|Fake.HangsOnce"
  "a crash after the program started|crash-later|1|1||crash-later=1|Fake.CrashesAfterStarting"
  "a real failure beside a start crash: nothing runs again|start-crash-once assert-once|1|1||start-crash-once=1 assert-once=1|Fake.AssertionFailsOnce;Fake/StartCrash.Once/0"
  "a start crash that happens again fails the suite|start-crash-always pass|1|2|Fake.StartCrashAlways	failed|start-crash-always=2 pass=1|Fake.StartCrashAlways"
  "a test that could not run|not-run pass|1|1||pass=1|Fake.NotRun"
  "output that only looks empty is output|invisible-output|1|1||invisible-output=1|Fake.InvisibleOutput"
  "a skipped test is no failure|pass skip|0|1||pass=1 skip=1|"
  "a skipped test beside a start crash: only the crash runs again|skip start-crash-once|0|2|Fake/StartCrash.Once/0	passed|skip=1 start-crash-once=2|"
  "a skip that then fails is a failure|pass skip-then-fail|1|1||pass=1 skip-then-fail=1|Fake.SkipsThenFails"
  "a suite without tests fails||1|1|||(the whole suite)"
  "a whole suite in one program: its cases counted, its skip named|pass batch-skip long-output|0|1||batch-skip=1 long-output=1|"
  "a suite program that fails after a skip names its failed case|batch-fail|1|1||batch-fail=1|FakeFails.*"
  "a watchdog's end with exit status 0 is a failure|pass watchdog-exit-0|1|1||watchdog-exit-0=1|FakeHung.*"
  "a program that ends between its tests with exit status 0 fails|cut-short pass|1|1||cut-short=1|FakeCut.*"
  "a child that Wine could not start: the suite runs again|pass child-crash-once|0|2|FakeChild.*	passed|pass=1 child-crash-once=2|"
  "a child's start crash beside a real failure: nothing runs again|child-crash-beside-failure|1|1||child-crash-beside-failure=1|FakeChildAndFailure.*"
)

fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

i=0
for s in "${scenarios[@]}"; do
  IFS='|' read -r name modes want_rc want_ctest_runs want_retried want_runs want_failed <<<"$s"
  i=$((i + 1))
  dir=$work/$i
  mkdir -p "$dir/state"
  if ! cmake -S "$here/fake_suite" -B "$dir/build" -DFAKE_TESTS="${modes// /;}" -DFAKE_STATE="$dir/state" \
       -DFAKE_SCRIPT="$here/fake_test.sh" >"$dir/configure.log" 2>&1; then
    fail "$name" "the fake suite does not configure: $(cat "$dir/configure.log")"
    continue
  fi
  # A stale list of failed tests from an earlier run; run-suite removes it before the first run.
  mkdir -p "$dir/build/Testing/Temporary"
  printf '1:Fake.Passes\n' >"$dir/build/Testing/Temporary/LastTestsFailed.log"
  : >"$dir/retried"
  : >"$dir/failed"
  : >"$dir/summary"
  # The wrapper counts the ctest runs (harness/wine-suite stands here in the real runner).
  "$run_suite" -j 3 --timeout 30 --retried-to "$dir/retried" --failed-to "$dir/failed" --summary-to "$dir/summary" \
    "$dir/build" \
    bash -c 'echo run >>"$0/ctest.runs"; exec "$@"' "$dir/state" >"$dir/out.log" 2>&1
  rc=$?

  [ "$rc" = "$want_rc" ] || fail "$name" "exit status $rc, expected $want_rc"
  ctest_runs=$(wc -l <"$dir/state/ctest.runs" 2>/dev/null || echo 0)
  [ "$ctest_runs" = "$want_ctest_runs" ] || fail "$name" "$ctest_runs ctest runs, expected $want_ctest_runs"
  retried=$(cut -f1,2 "$dir/retried" | sort | paste -sd ';')
  [ "$retried" = "$want_retried" ] || fail "$name" "tried again: '$retried', expected '$want_retried'"
  for pair in $want_runs; do
    mode=${pair%=*}
    runs=$(wc -l <"$dir/state/$mode.runs" 2>/dev/null || echo 0)
    [ "$runs" = "${pair#*=}" ] || fail "$name" "$mode ran $runs times, expected ${pair#*=}"
  done
  # Every test tried again is named on the last lines of the output, with its outcome.
  if [ -n "$want_retried" ]; then
    tail_text=$(grep -A100 'needed a second attempt:' "$dir/out.log")
    IFS=';' read -ra entries <<<"$want_retried"
    for e in "${entries[@]}"; do
      test_name=${e%%	*}
      grep -qF "  $test_name: " <<<"$tail_text" || fail "$name" "$test_name not named at the end"
    done
  elif grep -q 'needed a second attempt' "$dir/out.log"; then
    fail "$name" "a second attempt is reported although none was due"
  fi
  # Every test that failed the suite is listed with why (for the summary at the end of the log).
  failed_names=$(cut -f1 "$dir/failed" | sort | paste -sd ';')
  want_failed_sorted=$(tr ';' '\n' <<<"$want_failed" | sed '/^$/d' | sort | paste -sd ';')
  [ "$failed_names" = "$want_failed_sorted" ] || fail "$name" "named as failing: '$failed_names', expected '$want_failed_sorted'"
  if [ "$want_failed" = Fake.AssertionFailsOnce ] && ! grep -qF 'Expected equality of these values' "$dir/failed"; then
    fail "$name" "the short output of the failed test is not repeated: $(cat "$dir/failed")"
  fi
  # Characters a terminal does not show are escaped (by ctest's report, or by the escaping of the
  # output), so that a log tells them apart from nothing.
  if [ "$want_failed" = Fake.InvisibleOutput ] && ! grep -qE '(\\x1b|NON-XML-CHAR-0x1B\])\[\?25h' "$dir/failed"; then
    fail "$name" "the invisible output is not shown escaped: $(cat "$dir/failed")"
  fi
  # The summary names how many tests ran and every skipped test with what its skip said.
  if [ "$modes" = "pass skip" ]; then
    grep -qxF $'tests\t2\t1' "$dir/summary" || fail "$name" "no count of 2 tests, 1 skipped: $(cat "$dir/summary")"
    grep -qxF $'skipped\tFake.Skipped\tthe platform lacks what the test needs' "$dir/summary" ||
      fail "$name" "the skipped test and its reason are not in the summary: $(cat "$dir/summary")"
  fi
  if [ "$modes" = "pass batch-skip long-output" ]; then
    grep -qxF $'tests\t204\t1' "$dir/summary" || fail "$name" "no count of 204 tests, 1 skipped: $(cat "$dir/summary")"
    grep -qxF $'skipped\tFakeBatch.Second/0\tthe prefix has no such key' "$dir/summary" ||
      fail "$name" "the skipped case and its reason are not in the summary: $(cat "$dir/summary")"
  fi
  if [ "$modes" = batch-fail ]; then
    grep -qF '(failed: FakeFails.Second)' "$dir/failed" || fail "$name" "the failed case is not named: $(cat "$dir/failed")"
    grep -q '^skipped' "$dir/summary" && fail "$name" "a case of a failed program counted as skipped: $(cat "$dir/summary")"
  fi
  if [ "$modes" = "pass skip-then-fail" ] && ! grep -qF 'yet its output shows a failure' "$dir/failed"; then
    fail "$name" "the failed skip is not said to be one: $(cat "$dir/failed")"
  fi
  # Each second attempt says which start crash it followed.
  if [ "$modes" = "pass child-crash-once" ] && ! grep -qF $'FakeChild.*\tpassed\ta process it started died at its start (CreateProcessW: Windows error 1359)' "$dir/retried"; then
    fail "$name" "the child's start crash is not named: $(cat "$dir/retried")"
  fi
  if [ "$modes" = "pass start-crash-once silent-once" ] && ! grep -qF $'Fake.SilentOnce\tpassed\tdied at its start before printing anything' "$dir/retried"; then
    fail "$name" "the start crash is not named: $(cat "$dir/retried")"
  fi
  if [ "$want_rc" = 0 ] && [ -e "$dir/build/Testing/Temporary/LastTestsFailed.log" ]; then
    fail "$name" "the stale list of failed tests was left in place"
  fi
  if [ $failures -gt 0 ] && [ "${VERBOSE:-}" ]; then cat "$dir/out.log"; fi
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all ${#scenarios[@]} scenarios behave"
