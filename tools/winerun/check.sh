#!/usr/bin/env bash
# Checks of scripts/wine-run against a stand-in `wine` (tools/winerun/wine) put first on the PATH.
#   check.sh <case> <launcher>
# Cases: randomisation, retries, order, killed. Exit 0 passes, 77 skips (with the reason), anything else fails.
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
      expect_eq "WINEDEBUG unset" "$expected" "$(env -u WINEDEBUG STUB_SHOW=winedebug "$launcher" prog.exe)"
    else
      expect_eq "WINEDEBUG=$given" "$expected" "$(WINEDEBUG=$given STUB_SHOW=winedebug "$launcher" prog.exe)"
    fi
  done
}

# Which starts are tried again: only code 1 with nothing printed but Wine's virtual-memory errors, three starts at
# most, and only where randomisation could not be switched off.
check_retries() {
  local log="$work/retried.txt" row program plan starts rc retried
  : >"$log"
  # program | the stand-in's answer at each start | starts | exit code | retries logged
  local rows=(
    "a.exe|silent1 ok|2|0|1"
    "b.exe|mapfault ok|2|0|1"
    "c.exe|tidmapfault silent1 ok|3|0|2"
    "d.exe|silent1 silent1 silent1 ok|3|1|2"
    "e.exe|usage1 ok|1|1|0"
    "f.exe|mapfault+own ok|1|1|0"
    "g.exe|silent2 ok|1|2|0"
    "h.exe|silent0 ok|1|0|0"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r program plan starts rc retried <<<"$row"
    rm -f "$work/starts"
    PATH="$work/refused:$PATH" STUB_PLAN=$plan DVK_WINE_RETRY_LOG=$log "$launcher" "C:/x/$program" \
      >/dev/null 2>"$work/err"
    expect_eq "$program exit code" "$rc" "$?"
    expect_eq "$program starts" "$starts" "$(cat "$work/starts")"
    expect_eq "$program retries logged" "$retried" "$(grep -cx "$program" "$log")"
    expect_eq "$program notes on stderr" "$retried" "$(grep -c "^wine-run: .*$program.*starting it again" "$work/err")"
  done
  expect_eq "summary" "Wine starts retried: 6 (a.exe, b.exe, c.exe x2, d.exe x2); address-space randomisation could not be switched off" \
    "$(PATH="$work/refused:$PATH" DVK_WINE_RETRY_LOG=$log "$launcher" --retried)"
  expect_eq "summary of an empty log" "Wine starts retried: 0; address-space randomisation could not be switched off" \
    "$(PATH="$work/refused:$PATH" DVK_WINE_RETRY_LOG="$work/none.txt" "$launcher" --retried)"
  if randomisation_switchable; then
    # With randomisation off the fault cannot strike by chance: a silent code 1 is the program's own answer.
    rm -f "$work/starts"
    STUB_PLAN="silent1 ok" DVK_WINE_RETRY_LOG=$log "$launcher" C:/x/z.exe 2>/dev/null
    expect_eq "exit code with randomisation off" 1 "$?"
    expect_eq "starts with randomisation off" 1 "$(cat "$work/starts")"
    expect_eq "summary with randomisation off" "Wine starts retried: 6 (a.exe, b.exe, c.exe x2, d.exe x2); address-space randomisation off" \
      "$(DVK_WINE_RETRY_LOG=$log "$launcher" --retried)"
  fi
}

# Output reaches the caller as the program writes it, standard output and standard error in their order: the
# stand-in writes each line only after the caller has received the one before.
check_order() {
  local merged="$work/merged.txt"
  STUB_PLAN=interleave STUB_SEEN=$merged "$launcher" prog.exe >>"$merged" 2>&1
  expect_eq "exit code" 0 "$?"
  expect_eq "merged output" $'one (stdout)\ntwo (stderr)\nthree (stdout)' "$(cat "$merged")"
  # Each stream stays apart, and standard input reaches the program.
  STUB_PLAN=echoinput "$launcher" prog.exe <<<"from the caller" >"$work/out" 2>"$work/err"
  expect_eq "stdout" "input: from the caller" "$(cat "$work/out")"
  expect_eq "stderr" "on stderr" "$(cat "$work/err")"
}

# Killed with its whole process group (as CTest does at a test's time limit), the launcher has already passed on
# what the program printed, and leaves no file behind.
check_killed() {
  local tmp="$work/tmp" out="$work/out" err="$work/err"
  mkdir -p "$tmp"
  set -m  # the launcher in a process group of its own
  TMPDIR=$tmp STUB_PLAN=hang "$launcher" prog.exe >"$out" 2>"$err" &
  local group=$!
  set +m
  wait_for_text "$out" "first line" && wait_for_text "$err" "second line" ||
    fail "what the program printed did not reach the caller while it ran"
  kill -KILL -- "-$group"
  wait "$group" 2>/dev/null
  expect_eq "stdout" "first line" "$(cat "$out")"
  expect_eq "stderr" "second line" "$(cat "$err")"
  expect_eq "files left in the temporary folder" "" "$(ls -A "$tmp")"
}

"check_$case_name"
if [ "$failures" -ne 0 ]; then
  echo "$case_name: $failures failed"
  exit 1
fi
echo "$case_name: passed"
