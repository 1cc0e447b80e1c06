# Shared by the tests of the binary checks (sourced): a scratch folder, the failure count, and
# expect: runs $check with the arguments and compares its exit code and a line of its output.
# The sourcing script sets check= first.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect STATUS TEXT ARGS...: $check ARGS ends with STATUS and prints TEXT.
expect() {
  local expected_status=$1 expected_text=$2
  shift 2
  local output status
  output=$("$check" "$@" 2>&1)
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$*: exit code $status, expected $expected_status: $output"
  grep -qF -- "$expected_text" <<<"$output" || fail "$*: expected '$expected_text' in: $output"
}

# A tool the test needs is missing: outside CI the test says so and passes (a machine without the
# MinGW compilers); in CI (CI=true), where every tool is installed, the missing tool is a failure.
# missing_tool TEXT [partial]: with "partial" only that part of the test is left out.
missing_tool() {
  if [ "${CI:-}" = true ]; then
    fail "missing in CI: $1"
    [ "${2:-}" = partial ] && return 0
    finish
  fi
  echo "SKIPPED: $1"
  [ "${2:-}" = partial ] && return 0
  exit 0
}

# Ends the test with its verdict.
finish() {
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
