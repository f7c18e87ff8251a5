#!/bin/bash
# koravin-sim end to end: started on ptys, read and written by mbpoll (an independent master),
# stopped by SIGTERM. Usage: end_to_end.sh <koravin-sim>
set -u
sim=$1
work=$(mktemp -d)
pids=()
failures=0

cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expect_eq() { # what expected actual
    if [ "$2" != "$3" ]; then
        fail "$1: expected '$2', got '$3'"
    else
        echo "ok: $1"
    fi
}

# Starts the simulator with the given arguments and waits (at most 10 s) for its "ready".
# Sets $sim_pid.
start_sim() {
    local fifo="$work/out.$RANDOM"
    mkfifo "$fifo"
    "$sim" "$@" > "$fifo" 2> "$work/sim.err" &
    sim_pid=$!
    pids+=("$sim_pid")
    exec 3< "$fifo"
    local line=""
    if ! read -r -t 10 -u 3 line || [ "$line" != ready ]; then
        echo "koravin-sim did not get ready: '$line'"
        cat "$work/sim.err"
        exit 1
    fi
}

# Stops it with SIGTERM and waits (at most 10 s) for it to end. Sets $sim_status.
stop_sim() {
    kill -TERM "$sim_pid"
    for _ in $(seq 100); do
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$sim_pid" 2>/dev/null; then
        fail "koravin-sim still runs after SIGTERM"
        sim_status=none
    else
        wait "$sim_pid"
        sim_status=$?
    fi
    exec 3<&-
}

# The values mbpoll reads, blank-separated; empty when it fails. mbpoll counts references
# from 1: register n is reference n + 1.
read_registers() { # port address baud parity stop first-register count [more mbpoll options]
    local port=$1 address=$2 baud=$3 parity=$4 stop=$5 first=$6 count=$7
    shift 7
    mbpoll -m rtu -a "$address" -b "$baud" -P "$parity" -s "$stop" -t 4 -r $((first + 1)) \
        -c "$count" -1 -o 0.5 "$@" "$port" 2>/dev/null |
        awk -F'\t' '/^\[[0-9]+\]:/ { printf "%s%s", sep, $2; sep = " " }'
}

write_registers() { # port address baud parity stop first-register values...
    local port=$1 address=$2 baud=$3 parity=$4 stop=$5 first=$6
    shift 6
    mbpoll -m rtu -a "$address" -b "$baud" -P "$parity" -s "$stop" -t 4 -r $((first + 1)) \
        -1 -o 0.5 "$port" "$@" > /dev/null 2>&1
}

# Arguments.
"$sim" --help | grep -q 'COM<n>:<address>@<baud>,<parity>,<stop>' || fail "--help explains SPEC"
for bad in "COM3:1@9600,even" "COM0:1@9600,even,1" "COM3:249@9600,even,1" "COM3:1@9601,even,1" \
    "COM3:1@9600,mark,1" "COM3:1@9600,even,3" "COM3:1@9600,even,1,factor=11" "3:1@9600,even,1" \
    "COM3:1@9600,even,1,speed=2"; do
    "$sim" --ports-dir "$work/bad" --device "$bad" > /dev/null 2> "$work/bad.err"
    expect_eq "bad SPEC $bad exits with 2" 2 $?
    grep -q "koravin-sim: bad device '$bad'" "$work/bad.err" || fail "no clear message for $bad"
done
"$sim" --device COM3:1@9600,even,1 > /dev/null 2>&1
expect_eq "missing --ports-dir exits with 2" 2 $?
[ -e "$work/bad" ] && fail "a refused start made the ports directory"

# The demo bus.
ports="$work/ports"
start_sim --ports-dir "$ports"
com3="$ports/COM3"
[ -L "$com3" ] && [ -c "$com3" ] || fail "COM3 is a link to a character device"
expect_eq "demo address 1 at 9600 even 1" "1 1 1 1 1" "$(read_registers "$com3" 1 9600 even 1 0 5)"
expect_eq "demo address 7 has factor 5" "7 1 1 1 5" "$(read_registers "$com3" 7 9600 even 1 0 5)"
expect_eq "demo address 12 at 19200 none 1" "12 2 0 1 1" \
    "$(read_registers "$com3" 12 19200 none 1 0 5)"
expect_eq "demo address 33 at 9600 odd 2" "33 1 2 2 2" "$(read_registers "$com3" 33 9600 odd 2 0 5)"
expect_eq "no answer at other settings" "" "$(read_registers "$com3" 33 9600 even 1 0 5)"
expect_eq "no answer from an address without a device" "" \
    "$(read_registers "$com3" 2 9600 even 1 0 5)"
values=$(read_registers "$com3" 1 9600 even 1 16 11)
read -r status current avg200 avg1s _ _ frequency counter _ <<< "$values"
[ "$status" = 0 ] && [ "$current" -gt 0 ] && [ "$avg200" -gt 0 ] && [ "$avg1s" -gt 0 ] ||
    fail "live values: $values"
[ "$frequency" -ge 4990 ] && [ "$frequency" -le 5010 ] || fail "frequency near 50 Hz: $frequency"
later=$(read_registers "$com3" 1 9600 even 1 23 1)
[ "$later" -gt "$counter" ] || fail "the period counter counts: $counter then $later"

# Writes: the settings block with function 16; a write of one register is function 6, which
# these devices do not know.
write_registers "$com3" 7 9600 even 1 0 7 1 1 1 9 || fail "write the settings block"
expect_eq "factor written" "9" "$(read_registers "$com3" 7 9600 even 1 4 1)"
write_registers "$com3" 7 9600 even 1 4 3 && fail "function 6 is refused"
write_registers "$com3" 7 9600 even 1 0 0 1 1 1 9 && fail "address 0 is refused"
write_registers "$com3" 7 9600 even 1 0 40 3 2 2 9 || fail "move address 7 to 57600 odd 2"
expect_eq "old settings no longer answer" "" "$(read_registers "$com3" 7 9600 even 1 0 1)"
expect_eq "new settings answer" "40 3 2 2 9" "$(read_registers "$com3" 40 57600 odd 2 0 5)"

stop_sim
expect_eq "SIGTERM ends it normally" 0 "$sim_status"
[ -e "$com3" ] || [ -L "$com3" ] && fail "COM3 is gone after the end"

# Devices from the command line on two ports.
start_sim --ports-dir "$ports" -v --device COM5:3@19200,odd,1 --device COM5:4@4800,even,2,factor=2 \
    --device COM12:100@115200,none,2,delay=700 --realtime
if grep -q 'no real-time scheduling' "$work/sim.err"; then
    echo "skipped: --realtime not allowed here"
else
    expect_eq "--realtime serves on the real-time scheduler" SCHED_FIFO \
        "$(chrt -p "$sim_pid" | sed -n 's/.*policy: \(SCHED_[A-Z]*\).*/\1/p')"
fi
expect_eq "COM5 address 3" "3 2 2 1 1" "$(read_registers "$ports/COM5" 3 19200 odd 1 0 5)"
expect_eq "COM5 address 4" "4 0 1 2 2" "$(read_registers "$ports/COM5" 4 4800 even 2 0 5)"
expect_eq "a late device misses a short time-out" "" \
    "$(read_registers "$ports/COM12" 100 115200 none 2 0 5)"
expect_eq "a late device is heard with patience" "100 4 0 2 1" \
    "$(read_registers "$ports/COM12" 100 115200 none 2 0 5 -o 2)"
[ -e "$ports/COM3" ] && fail "no COM3 without a device on it"
stop_sim
expect_eq "second run ends normally" 0 "$sim_status"
grep -q 'COM5 < 03 03 00 00 00 05' "$work/sim.err" || fail "-v logs the requests"
grep -q 'COM5 > 03 03 0A 00 03' "$work/sim.err" || fail "-v logs the replies"
[ -e "$ports/COM5" ] || [ -e "$ports/COM12" ] && fail "links are gone after the end"

# Served over the network: COM3 is a file holding the URL while it runs, and gone after.
for bad in "--rfc2217 x" "--rfc2217 70000" "--rfc2217 COM9=0" "--rfc2217 0@9600,even,1" \
    "--tcp 0@9600,even" "--tcp COM0=0"; do
    # shellcheck disable=SC2086 # the option and its value
    "$sim" --ports-dir "$work/bad" $bad > /dev/null 2> "$work/bad.err"
    expect_eq "bad $bad exits with 2" 2 $?
    grep -q "koravin-sim: bad --\|koravin-sim: no device on COM9" "$work/bad.err" ||
        fail "no clear message for $bad: $(cat "$work/bad.err")"
done
net=$work/net
start_sim --ports-dir "$net" --rfc2217 0 --tcp COM3=0 -v
[[ "$(cat "$net/COM3")" =~ ^rfc2217://127\.0\.0\.1:[0-9]+$ ]] ||
    fail "COM3 holds the RFC 2217 server's URL: '$(cat "$net/COM3")'"
grep -q "COM3 is tcp://127.0.0.1:" "$work/sim.err" || fail "-v names the raw TCP server"
[ -L "$net/COM3" ] && fail "no pty for a bus served over the network"
stop_sim
expect_eq "a run over the network ends normally" 0 "$sim_status"
[ -e "$net/COM3" ] && fail "the URL file is gone after the end"
start_sim --rfc2217 0
stop_sim
expect_eq "every bus on the network needs no ports directory" 0 "$sim_status"

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
