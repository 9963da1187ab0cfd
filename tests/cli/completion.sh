#!/usr/bin/env bash
# The shell completions of kelvaro-cli: bash completes commands, options, sort columns and
# volumes; both completions know every option each command's --help lists.
set -u
cli=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
bash_file=$repo/completions/kelvaro-cli.bash
zsh_file=$repo/completions/_kelvaro-cli
fail=0

# Every option of every command is offered by both completions.
for cmd in scan undelete drives preview messages; do
    for opt in $("$cli" "$cmd" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
        grep -q -- "$opt\b" "$bash_file" || { echo "FAIL: $cmd $opt: not in completions/kelvaro-cli.bash"; fail=1; }
        grep -q -- "$opt\b" "$zsh_file" || { echo "FAIL: $cmd $opt: not in completions/_kelvaro-cli"; fail=1; }
    done
done

if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || { echo "FAIL: completions/_kelvaro-cli is not valid zsh"; fail=1; }
fi

bc=/usr/share/bash-completion/bash_completion
if [ ! -r "$bc" ]; then
    echo "bash-completion not installed: the bash completion itself not run"
    exit $fail
fi
# shellcheck source=/dev/null
source "$bc"
# shellcheck source=/dev/null
source "$bash_file"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/card.img" "$work/cards.txt"
mkdir "$work/cardout"

offered() { # the words of a command line, the last one being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kelvaro_cli kelvaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}
check() { # expected, words...
    local want=$1
    shift
    local got
    got=$(offered "$@")
    [ "$got" = "$want" ] || { echo "FAIL: completing [$*]: expected [$want], got [$got]"; fail=1; }
}
check "undelete" kelvaro-cli un
check "--sort" kelvaro-cli scan --so
check "size status" kelvaro-cli scan --sort s
check "--target" kelvaro-cli -q undelete --t
check "--help --json --language --quiet --utc --verbose" kelvaro-cli drives --
check "--verbose --version" kelvaro-cli --ve
check "$work/card.img $work/cardout $work/cards.txt" kelvaro-cli scan "$work/car"
check "$work/cardout" kelvaro-cli undelete --target "$work/car"
exit $fail
