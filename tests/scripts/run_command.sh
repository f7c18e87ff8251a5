#!/bin/bash
# scripts/run with stand-ins for CMake, the package check, the simulator and the tool: it builds
# only what it starts, leaves the demo's firmware folder set afresh with its logs kept, starts the
# tool with the ports and the firmware folder, and stops the simulator after it.
# Usage: run_command.sh <source folder>
set -u
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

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

bin=$work/bin
build=$work/build
mkdir -p "$bin" "$build/tools/sim" "$build/tools/update" "$build/programs"

# CMake writes down what it is asked; every package counts as installed.
cat > "$bin/cmake" <<EOF
#!/bin/bash
printf '%s\n' "\$*" >> "$work/cmake.log"
EOF
printf '#!/bin/bash\nprintf "install ok installed"\n' > "$bin/dpkg-query"
# The simulator makes its ports folder, says it is ready and runs until SIGTERM.
cat > "$build/tools/sim/koravin-sim" <<EOF
#!/bin/bash
mkdir -p "\$2" && ln -s /dev/null "\$2/COM3"
trap 'touch "$work/sim.stopped"; exit 0' TERM
echo ready
while :; do sleep 0.1; done
EOF
# The tool writes down what it was started with and what it finds.
cat > "$build/programs/koravin-modbus" <<EOF
#!/bin/bash
{
    echo "ports \$KORAVIN_PORTS"
    echo "firmware \${KORAVIN_FIRMWARE_DIR:-}"
    ls "\$KORAVIN_PORTS"
} > "$work/tool.log"
EOF
touch "$build/tools/update/ezbl_comm"
chmod +x "$bin"/* "$build/tools/sim/koravin-sim" "$build/programs/koravin-modbus" \
    "$build/tools/update/ezbl_comm"

run() { # environment assignments for scripts/run
    rm -f "$work/cmake.log" "$work/tool.log" "$work/sim.stopped"
    env -u KORAVIN_PORTS -u XDG_DATA_HOME PATH="$bin:$PATH" KORAVIN_BUILD_DIR="$build" "$@" \
        "$top/scripts/run" > "$work/run.out" 2>&1
}

# A firmware folder from an earlier run: an update's log, a changed sample, a stale tool.
firmware=$work/data/koravin-modbus/demo-firmware
mkdir -p "$firmware"
log=$firmware/2026-03-02_08-00-01_KORAVIN_Firmware_Update.log
echo "an earlier update" > "$log"
echo "changed" > "$firmware/KCM-485_2.15.bl2"
echo "stale" > "$firmware/ezbl_comm"

run XDG_DATA_HOME="$work/data"
expect_eq "exit status" 0 $?
expect_eq "what is built" "--build $build -j $(nproc) --target koravin-modbus koravin-sim ezbl_comm" \
    "$(sed -n 2p "$work/cmake.log")"
expect_eq "the tool's firmware folder" "firmware $firmware" "$(sed -n 2p "$work/tool.log")"
ports=$(sed -n '1s/^ports //p' "$work/tool.log")
expect_eq "the tool's ports" "COM3" "$(sed -n 3p "$work/tool.log")"
[ -e "$ports" ] && fail "the ports folder $ports is still there"
[ -e "$work/sim.stopped" ] || fail "the simulator was not stopped"
for sample in KCM-485_2.15.bl2 KCM-485_2.15_damaged.bl2; do
    cmp -s "$top/tools/update/firmware/$sample" "$firmware/$sample" || fail "$sample not set afresh"
done
expect_eq "the update tool" "$build/tools/update/ezbl_comm" "$(readlink "$firmware/ezbl_comm")"
expect_eq "the earlier log" "an earlier update" "$(cat "$log")"
grep -q "$firmware" "$work/run.out" || fail "the firmware folder is not printed"

# Without XDG_DATA_HOME the folder is in ~/.local/share.
run HOME="$work/home"
expect_eq "exit status without XDG_DATA_HOME" 0 $?
expect_eq "the default firmware folder" \
    "firmware $work/home/.local/share/koravin-modbus/demo-firmware" "$(sed -n 2p "$work/tool.log")"
[ -f "$work/home/.local/share/koravin-modbus/demo-firmware/KCM-485_2.15.bl2" ] ||
    fail "no sample in the default firmware folder"

[ $failures -eq 0 ] || cat "$work/run.out"
exit $((failures > 0))
