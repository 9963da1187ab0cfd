# Sourced by the command-line tests: `check DESCRIPTION EXPECTED ACTUAL` notes a failure in $fail
# and the test ends with `exit $fail`.
fail=0
check() { # description, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fail=1
    fi
}
