#!/usr/bin/env bash
# The command line's bash completion, as bash-completion runs it: what a <Tab> offers after the
# words typed.
#   test_completion.sh COMPLETION_FILE
set -o pipefail # bash-completion's functions return what their last test gave
source /usr/share/bash-completion/bash_completion
source "$1"

ports=$(mktemp -d)
trap 'rm -rf "$ports"' EXIT
ln -s /dev/null "$ports/COM3"
ln -s /dev/null "$ports/COM12"
export KORAVIN_PORTS=$ports

failed=0
# expect "WORDS TYPED" "WHAT IS OFFERED": the last word is the one being completed.
expect() {
    local line=$1 wanted=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    # bash splits "--port=COM" at the "=" as readline does.
    local words=() word
    for word in "${COMP_WORDS[@]}"; do
        if [[ $word == --*=* ]]; then
            words+=("${word%%=*}" "=" "${word#*=}")
        else
            words+=("$word")
        fi
    done
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _koravin_cli koravin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local offered
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ ${offered% } != "$wanted" ]]; then
        echo "'$line': offered '${offered% }', wanted '$wanted'" >&2
        failed=1
    fi
}

expect "koravin-cli read --port COM" "COM12 COM3"
expect "koravin-cli read --port=COM1" "COM12"
expect "koravin-cli read --parity=n" "none"
expect "koravin-cli --format json re" "read restart"
expect "koravin-cli help wr" "write-settings"
expect "koravin-cli read --lay" "--layout"
expect "koravin-cli read --trace=" "bytes"
# A pattern that matches no device is never offered as it stands; a path is completed as one.
devices=$(for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA*; do
    [[ -e $device ]] && printf '%s\n' "$device"
done)
expect "koravin-cli read --port " "$(printf '%s\n' COM12 COM3 $devices | sort | tr '\n' ' ' | sed 's/ $//')"
expect "koravin-cli scan --port=/dev/ttyS" "$(printf '%s\n' /dev/ttyS* | grep -v '\*' | sort | tr '\n' ' ' | sed 's/ $//')"
exit $failed
