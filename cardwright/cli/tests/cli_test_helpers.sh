# Shared by the CLI test scripts; they set $cli and $work before sourcing it.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the CLI, keeping its output; the exit code lands in $status.
run() {
  set +e
  "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  set -e
  cat "$work/out" "$work/err"
}
