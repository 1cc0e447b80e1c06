#!/usr/bin/env bash
# One fake test of tests/runner/fake_suite: fake_test.sh MODE STATE_DIR. Counts its runs in
# STATE_DIR/MODE.runs; the "-once" modes fail on their first run only (a marker file).
mode=$1 state=$2
echo run >>"$state/$mode.runs"
first=1
if [ -e "$state/$mode.marker" ]; then first=0; else : >"$state/$mode.marker"; fi

banner() {
  echo "Running main() from gmock_main.cc"
  echo "Note: Google Test filter = $1"
  echo "[==========] Running 1 test from 1 test suite."
  echo "[ RUN      ] $1"
}
passes() {
  banner "$1"
  echo "[       OK ] $1 (0 ms)"
  echo "[==========] 1 test from 1 test suite ran. (0 ms total)"
  echo "[  PASSED  ] 1 test."
  exit 0
}
# What harness/wine-run adds when Wine dies before the program printed anything.
start_crash() {
  echo "wine-run: tests_fake.exe exited with status 3" >&2
  exit 3
}

case $mode in
  pass) passes Fake.Passes ;;
  start-crash-once) [ $first = 1 ] && start_crash; passes Fake.StartCrash ;;
  silent-once) [ $first = 1 ] && exit 1; passes Fake.SilentOnce ;;
  start-crash-always) start_crash ;;
  assert-once)
    if [ $first = 1 ]; then
      banner Fake.AssertionFailsOnce
      echo "fake_test.cpp:12: Failure"
      echo "Expected equality of these values: 1 and 2"
      echo "[  FAILED  ] Fake.AssertionFailsOnce (0 ms)"
      echo "wine-run: tests_fake.exe exited with status 1" >&2
      exit 1
    fi
    passes Fake.AssertionFailsOnce ;;
  crash-later)
    banner Fake.CrashesAfterStarting
    echo "wine-run: tests_fake.exe exited with status 5" >&2
    exit 5 ;;
  skip)
    banner Fake.Skipped
    echo "fake_test.cpp:20: Skipped"
    echo "the platform lacks what the test needs"
    echo "[  SKIPPED ] Fake.Skipped (0 ms)"
    exit 0 ;;
  skip-then-fail)
    # Skipped, then the program fails on its way out: ctest's skip expression still matches.
    banner Fake.SkipsThenFails
    echo "fake_test.cpp:30: Skipped"
    echo "[  SKIPPED ] Fake.SkipsThenFails (0 ms)"
    echo "wine-run: tests_fake.exe exited with status 1" >&2
    exit 1 ;;
  batch-skip)
    # A whole suite in one program: three cases, the second skips itself.
    echo "Note: Google Test filter = FakeBatch.*"
    echo "[==========] Running 3 tests from 1 test suite."
    echo "[ RUN      ] FakeBatch.First"
    echo "[       OK ] FakeBatch.First (0 ms)"
    echo "[ RUN      ] FakeBatch.Second/0"
    echo "fake_test.cpp:40: Skipped"
    echo "the prefix has no such key"
    echo "[  SKIPPED ] FakeBatch.Second/0, where GetParam() = 1 (2 ms)"
    echo "[ RUN      ] FakeBatch.Third"
    echo "[       OK ] FakeBatch.Third (0 ms)"
    echo "[==========] 3 tests from 1 test suite ran. (2 ms total)"
    echo "[  PASSED  ] 2 tests."
    echo "[  SKIPPED ] 1 test, listed below:"
    echo "[  SKIPPED ] FakeBatch.Second/0, where GetParam() = 1"
    exit 0 ;;
  batch-fail)
    # A suite whose second case fails, after a skip: no case of it counts as skipped.
    echo "[==========] Running 3 tests from 1 test suite."
    echo "[ RUN      ] FakeFails.First"
    echo "fake_test.cpp:50: Skipped"
    echo "[  SKIPPED ] FakeFails.First (0 ms)"
    echo "[ RUN      ] FakeFails.Second"
    echo "fake_test.cpp:52: Failure"
    echo "[  FAILED  ] FakeFails.Second (0 ms)"
    echo "[ RUN      ] FakeFails.Third"
    echo "[       OK ] FakeFails.Third (0 ms)"
    echo "[==========] 3 tests from 1 test suite ran. (2 ms total)"
    echo "[  PASSED  ] 1 test."
    echo "[  SKIPPED ] 1 test, listed below:"
    echo "[  SKIPPED ] FakeFails.First"
    echo "[  FAILED  ] 1 test, listed below:"
    echo "[  FAILED  ] FakeFails.Second"
    echo "wine-run: tests_fake.exe exited with status 1" >&2
    exit 1 ;;
  long-output)
    # More output than ctest keeps of a passed test by default (1 KiB): every case is counted.
    echo "[==========] Running 200 tests from 1 test suite."
    for i in $(seq 200); do
      echo "[ RUN      ] FakeLong.Case$i"
      echo "[       OK ] FakeLong.Case$i (0 ms)"
    done
    echo "[==========] 200 tests from 1 test suite ran. (0 ms total)"
    echo "[  PASSED  ] 200 tests."
    exit 0 ;;
  watchdog-exit-0)
    # The watchdog ended a hung test, and the program's exit status came out 0.
    echo "[==========] Running 2 tests from 1 test suite."
    echo "[ RUN      ] FakeHung.First"
    echo "test watchdog: FakeHung.First has run for 240 s, far longer than any test should; ending the test program" >&2
    exit 0 ;;
  cut-short)
    # A program that stopped between two tests without a word, with exit status 0.
    echo "[==========] Running 2 tests from 1 test suite."
    echo "[ RUN      ] FakeCut.First"
    echo "[       OK ] FakeCut.First (0 ms)"
    exit 0 ;;
  child-crash-once|child-crash-beside-failure)
    # A suite whose case saw a process it started die at its start under Wine; beside a real failure
    # of another case in the second mode.
    [ $mode = child-crash-once ] && suite=FakeChild || suite=FakeChildAndFailure
    echo "[==========] Running 2 tests from 1 test suite."
    echo "[ RUN      ] $suite.Installs"
    if [ $first = 1 ]; then
      echo "installation_test.cpp:80: Failure"
      echo "Warning: Error registering event source."
      echo "SpawnChildAndWait, line 103: CreateProcessW: Windows error 1359: Internal error."
      echo "[  FAILED  ] $suite.Installs (0 ms)"
    else
      echo "[       OK ] $suite.Installs (0 ms)"
    fi
    echo "[ RUN      ] $suite.Second"
    if [ $mode = child-crash-beside-failure ]; then
      echo "installation_test.cpp:90: Failure"
      echo "[  FAILED  ] $suite.Second (0 ms)"
    else
      echo "[       OK ] $suite.Second (0 ms)"
    fi
    echo "[==========] 2 tests from 1 test suite ran. (0 ms total)"
    if [ $first = 1 ] || [ $mode = child-crash-beside-failure ]; then
      echo "wine-run: tests_fake.exe exited with status 1" >&2
      exit 1
    fi
    echo "[  PASSED  ] 2 tests."
    exit 0 ;;
  invisible-output)
    # A terminal control sequence and the harness line: blank on a screen, yet not nothing.
    printf '\033[?25h'
    echo "wine-run: tests_fake.exe exited with status 1" >&2
    exit 1 ;;
  hang-silent) exec sleep 60 ;;
  hang-once) [ $first = 1 ] && exec sleep 60; passes Fake.HangsOnce ;;
  *) echo "fake_test.sh: unknown mode $mode" >&2; exit 99 ;;
esac
