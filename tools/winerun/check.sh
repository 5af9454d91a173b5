#!/usr/bin/env bash
# Checks of scripts/wine-run against a stand-in `wine` (tools/winerun/wine) put first on the PATH.
#   check.sh <case> <launcher>
# Cases: randomisation, retries, order, holder, killed. Exit 0 passes, 77 skips (with the reason), anything else fails.
set -uo pipefail
case_name=$1
launcher=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/refused"
ln -s "$here/wine" "$work/bin/wine"
# A setarch that the system refuses, as in a container that forbids the personality flag.
printf '#!/bin/sh\necho "setarch: failed to set personality to $1: Operation not permitted" >&2\nexit 1\n' \
  >"$work/refused/setarch"
chmod +x "$work/refused/setarch"
export PATH="$work/bin:$PATH" STUB_DIR="$work"
unset DVK_WINE_RETRY_LOG

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect_eq() { # expect_eq <what> <expected> <actual>
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
# Waits (on the caller's files, polling; the bound only keeps a broken launcher from hanging the run).
wait_for_text() { # wait_for_text <file> <text>
  local i
  for i in $(seq 1200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
randomisation_switchable() { setarch "$(uname -m)" -R true 2>/dev/null; }

# Wine runs with randomisation off, and its virtual-memory errors are visible whatever WINEDEBUG the caller set.
check_randomisation() {
  randomisation_switchable || { echo "this system refuses the personality flag"; exit 77; }
  local personality
  personality=$(STUB_SHOW=personality "$launcher" prog.exe)
  (( (16#$personality & 16#0040000) != 0 )) || fail "personality $personality lacks ADDR_NO_RANDOMIZE"
  local row given expected
  for row in "|-all,err+virtual" "-all|-all,err+virtual" "+relay,+seh|+relay,+seh,err+virtual" \
             "-all,err+virtual|-all,err+virtual" "fixme-all,err+virtual,-heap|fixme-all,err+virtual,-heap"; do
    given=${row%%|*} expected=${row#*|}
    if [ -z "$given" ]; then
      expect_eq "WINEDEBUG unset" "$expected" "$(env -u WINEDEBUG STUB_SHOW=winedebug "$launcher" prog.exe 2>/dev/null)"
    else
      expect_eq "WINEDEBUG=$given" "$expected" "$(WINEDEBUG=$given STUB_SHOW=winedebug "$launcher" prog.exe 2>/dev/null)"
    fi
  done
}

# The launcher's two ways, for the checks that hold for both: Wine started directly (where randomisation can be
# switched off), and the fall-back that watches the output.
modes() { randomisation_switchable && echo direct; echo fall-back; }
in_mode() { # in_mode <mode> <command...>
  local mode=$1
  shift
  if [ "$mode" = fall-back ]; then PATH="$work/refused:$PATH" "$@"; else "$@"; fi
}

# Which starts are tried again: only Wine's own fault (code 1, its err:virtual line, nothing of the program's own),
# three starts at most, and only where randomisation could not be switched off.
check_retries() {
  local log="$work/retried.txt" row program winedebug plan starts rc retried
  : >"$log"
  # program | WINEDEBUG | the stand-in's answer at each start | starts | exit code | retries logged
  local rows=(
    "a.exe||silent1 ok|1|1|0"                          # a silent code 1 is the program's own answer
    "b.exe||mapfault ok|2|0|1"
    "c.exe||tidmapfault mapfault ok|3|0|2"
    "d.exe||mapfault mapfault mapfault ok|3|1|2"
    "e.exe||usage1 ok|1|1|0"
    "f.exe||mapfault+own ok|1|1|0"
    "g.exe||mapfault+unended ok|1|1|0"                 # a last line without its line break is the program's own
    "h.exe||mapfault2 ok|1|2|0"
    "i.exe||silent0 ok|1|0|0"
    "j.exe|+seh|mapfault ok|2|0|1"                     # Debian's hint about wine32 is not the program's output
    "k.exe|+seh|silent1 ok|1|1|0"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r program winedebug plan starts rc retried <<<"$row"
    rm -f "$work/starts"
    PATH="$work/refused:$PATH" WINEDEBUG=$winedebug STUB_PLAN=$plan DVK_WINE_RETRY_LOG=$log "$launcher" "C:/x/$program" \
      >/dev/null 2>"$work/err"
    expect_eq "$program exit code" "$rc" "$?"
    expect_eq "$program starts" "$starts" "$(cat "$work/starts")"
    expect_eq "$program retries logged" "$retried" "$(grep -cx "$program" "$log")"
    expect_eq "$program notes on stderr" "$retried" "$(grep -c "^wine-run: .*$program.*starting it again" "$work/err")"
  done
  expect_eq "summary" "Wine starts retried: 6 (b.exe, c.exe x2, d.exe x2, j.exe); address-space randomisation could not be switched off" \
    "$(PATH="$work/refused:$PATH" DVK_WINE_RETRY_LOG=$log "$launcher" --retried)"
  expect_eq "summary of an empty log" "Wine starts retried: 0; address-space randomisation could not be switched off" \
    "$(PATH="$work/refused:$PATH" DVK_WINE_RETRY_LOG="$work/none.txt" "$launcher" --retried)"
  if randomisation_switchable; then
    # With randomisation off the fault cannot strike by chance: whatever ends a start is the program's answer.
    rm -f "$work/starts"
    STUB_PLAN="mapfault ok" DVK_WINE_RETRY_LOG=$log "$launcher" C:/x/z.exe 2>/dev/null
    expect_eq "exit code with randomisation off" 1 "$?"
    expect_eq "starts with randomisation off" 1 "$(cat "$work/starts")"
    expect_eq "summary with randomisation off" "Wine starts retried: 6 (b.exe, c.exe x2, d.exe x2, j.exe); address-space randomisation off" \
      "$(DVK_WINE_RETRY_LOG=$log "$launcher" --retried)"
  fi
}

# Output reaches the caller in the order the program wrote it where standard output and standard error go to one
# place (as under CTest), however fast it writes; where they go to two places each stays apart, and standard input
# reaches the program.
check_order() {
  local mode expected i
  expected=$(for i in $(seq 200); do echo "line $i (stdout)"; echo "line $i (stderr)"; done)
  for mode in $(modes); do
    in_mode "$mode" env STUB_PLAN=interleave "$launcher" prog.exe >"$work/merged" 2>&1
    expect_eq "$mode: exit code" 0 "$?"
    expect_eq "$mode: lines out of place" 0 "$(diff <(echo "$expected") "$work/merged" | grep -c '^>')"
    in_mode "$mode" env STUB_PLAN=echoinput "$launcher" prog.exe <<<"from the caller" >"$work/out" 2>"$work/err"
    expect_eq "$mode: stdout" "input: from the caller" "$(cat "$work/out")"
    expect_eq "$mode: stderr" "on stderr" "$(cat "$work/err")"
  done
}

# The launcher returns when the program ends, with its exit code and what it printed, though a child it left
# behind still holds its output.
check_holder() {
  local mode
  for mode in $(modes); do
    rm -f "$work/starts" "$work/release" "$work/holder-ended"
    mkfifo "$work/release"
    in_mode "$mode" env STUB_PLAN=holder "$launcher" prog.exe >"$work/out" 2>&1
    expect_eq "$mode: exit code" 1 "$?"
    [ ! -e "$work/holder-ended" ] ||
      fail "$mode: the launcher returned only after the child that held the program's output had ended"
    expect_eq "$mode: output" "before the end" "$(cat "$work/out")"
    expect_eq "$mode: starts" 1 "$(cat "$work/starts")"
    echo >"$work/release"
    wait_for_text "$work/holder-ended" ended
  done
}

# Killed with its whole process group (as CTest does at a test's time limit), the launcher has already passed on
# what the program printed, and leaves no file behind.
check_killed() {
  local mode tmp="$work/tmp" out="$work/out" err="$work/err" group
  mkdir -p "$tmp"
  for mode in $(modes); do
    set -m  # the launcher in a process group of its own
    in_mode "$mode" env TMPDIR="$tmp" STUB_PLAN=hang "$launcher" prog.exe >"$out" 2>"$err" &
    group=$!
    set +m
    wait_for_text "$out" "first line" && wait_for_text "$err" "second line" ||
      fail "$mode: what the program printed did not reach the caller while it ran"
    kill -KILL -- "-$group"
    wait "$group" 2>/dev/null
    expect_eq "$mode: stdout" "first line" "$(cat "$out")"
    expect_eq "$mode: stderr" "second line" "$(cat "$err")"
    expect_eq "$mode: files left in the temporary folder" "" "$(ls -A "$tmp")"
  done
}

"check_$case_name"
if [ "$failures" -ne 0 ]; then
  echo "$case_name: $failures failed"
  exit 1
fi
echo "$case_name: passed"
