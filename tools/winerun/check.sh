#!/usr/bin/env bash
# Checks of scripts/wine-run against a stand-in `wine` (tools/winerun/wine) put first on the PATH.
#   check.sh <case> <launcher> [<folder>]
# Cases: randomisation, retries, order, holder, killed, ending; passrule runs the test programs' pass rule under the
# real Wine on the CTest folder given (the stand-in answering a start before it where a case asks). Exit 0 passes, 77
# skips (with the reason), anything else fails.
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
real_path=$PATH
export PATH="$work/bin:$PATH" STUB_DIR="$work"
unset DVK_WINE_RETRY_LOG DVK_WINE_RANDOMISATION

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
  local personality row decided
  for decided in "" off on; do
    personality=$(DVK_WINE_RANDOMISATION=$decided STUB_SHOW=personality "$launcher" prog.exe)
    if [ "$decided" = on ]; then
      (( (16#$personality & 16#0040000) == 0 )) || fail "decided on: personality $personality has ADDR_NO_RANDOMIZE"
    else
      (( (16#$personality & 16#0040000) != 0 )) || fail "decided [$decided]: personality $personality lacks ADDR_NO_RANDOMIZE"
    fi
  done
  # Decided once, a start does not check again: setarch runs once, to start Wine.
  mkdir -p "$work/counted"
  printf '#!/bin/sh
echo "$*" >>"%s"
exec %s "$@"
' "$work/setarch-calls" "$(command -v setarch)" >"$work/counted/setarch"
  chmod +x "$work/counted/setarch"
  for row in "|2" "off|1" "on|0"; do
    rm -f "$work/setarch-calls"
    PATH="$work/counted:$PATH" DVK_WINE_RANDOMISATION=${row%%|*} "$launcher" prog.exe >/dev/null 2>&1
    expect_eq "setarch runs decided [${row%%|*}]" "${row#*|}" "$(cat "$work/setarch-calls" 2>/dev/null | wc -l)"
  done
  # The decision: what the system allows, whatever an earlier one said.
  expect_eq "decide" off "$(DVK_WINE_RANDOMISATION=on "$launcher" --decide)"
  expect_eq "decide where refused" on "$(PATH="$work/refused:$PATH" DVK_WINE_RANDOMISATION=off "$launcher" --decide)"
  rm -f "$work/starts"
  DVK_WINE_RANDOMISATION=no "$launcher" prog.exe >"$work/out" 2>"$work/err"
  expect_eq "a decision of neither off nor on: exit code" 125 "$?"
  expect_eq "a decision of neither off nor on: error" \
    'wine-run: DVK_WINE_RANDOMISATION is "off" or "on" (as wine-run --decide answers), not "no"' "$(cat "$work/err")"
  [ ! -e "$work/starts" ] || fail "a decision of neither off nor on: Wine was started"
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
# switched off), and the fall-back that watches the output; each as decided for the run, and alone, deciding itself.
modes() { randomisation_switchable && echo direct direct-alone; echo fall-back fall-back-alone; }
mode_env() { # mode_env <mode>: sets mode_vars to the environment of that mode
  case $1 in
    direct) mode_vars=(DVK_WINE_RANDOMISATION=off) ;;
    direct-alone) mode_vars=() ;;
    fall-back) mode_vars=(DVK_WINE_RANDOMISATION=on) ;;
    fall-back-alone) mode_vars=("PATH=$work/refused:$PATH") ;;
  esac
}
in_mode() { # in_mode <mode> <command...>
  local mode_vars
  mode_env "$1"
  shift
  env "${mode_vars[@]}" "$@"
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
  # A retried start gets the broken-pipe signal as the caller left it, not as the launcher set it for itself.
  local decided
  for decided in on ""; do
    rm -f "$work/starts"
    expect_eq "broken-pipe signal of a retried start [$decided]" "SIGPIPE default" \
      "$(PATH="$work/refused:$PATH" DVK_WINE_RANDOMISATION=$decided STUB_PLAN="mapfault pipestate" "$launcher" C:/x/p.exe 2>/dev/null)"
    expect_eq "starts of the broken-pipe check [$decided]" 2 "$(cat "$work/starts")"
  done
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

# How a program's end reaches the caller: its exit code, also when Wine's process dies of a signal (with no notice of
# the shell's in the program's standard error), and with --exit-line a line that names a code other than 0.
check_ending() {
  local mode row answer rc line mode_vars
  # the stand-in's answer | exit code | the launcher's line with --exit-line
  local rows=(
    "ok|0|"
    "fail2|2|wine-run: ended with code 2: C:/x/prog.exe"
    "killed|137|wine-run: ended with code 137: C:/x/prog.exe"
    "usr2|140|wine-run: ended with code 140: C:/x/prog.exe"
  )
  for mode in $(modes); do
    mode_env "$mode"
    for row in "${rows[@]}"; do
      IFS='|' read -r answer rc line <<<"$row"
      # In the background: where the launcher becomes Wine, this shell's own notice must not reach the file either.
      env "${mode_vars[@]}" STUB_PLAN=$answer "$launcher" C:/x/prog.exe >/dev/null 2>"$work/err" &
      wait $! 2>/dev/null
      expect_eq "$mode, $answer: exit code" "$rc" "$?"
      expect_eq "$mode, $answer: stderr" "$( [ "$answer" = ok ] || echo "before the end")" "$(cat "$work/err")"
      env "${mode_vars[@]}" STUB_PLAN=$answer "$launcher" --exit-line C:/x/prog.exe >/dev/null 2>"$work/err"
      expect_eq "$mode, $answer, --exit-line: exit code" "$rc" "$?"
      expect_eq "$mode, $answer, --exit-line: stderr" \
        "$( [ "$answer" = ok ] || printf 'before the end\n%s' "$line")" "$(cat "$work/err")"
    done
  done
  # A start tried again gets its note, but only the program's last end a line with the verdict's text.
  rm -f "$work/starts"
  PATH="$work/refused:$PATH" STUB_PLAN="mapfault fail2" "$launcher" --exit-line C:/x/r.exe >/dev/null 2>"$work/err"
  expect_eq "retried, --exit-line: exit code" 2 "$?"
  expect_eq "retried, --exit-line: lines of the launcher" \
    "wine-run: ended with code 2: C:/x/r.exe" "$(grep -F 'wine-run: ended with code ' "$work/err")"
  expect_eq "retried, --exit-line: notes" 1 "$(grep -c '^wine-run: Wine stopped C:/x/r.exe .*starting it again$' "$work/err")"
}

# The test programs' pass rule, under the real Wine: a case passes only with GoogleTest's pass line, code 0 and no crash
# report of Wine's (its own line or its debugger's); a skipped case is skipped; a start that the launcher tries again
# after Wine's start-up fault counts for nothing. Each probe case runs alone, with the rule it was registered with.
check_passrule() {
  local folder=$3 row name text first outcome shown absent passline out got label
  export PATH=$real_path STUB_REAL_WINE  # the real Wine
  STUB_REAL_WINE=$(command -v wine)
  rm -f "$folder"/../DvkPassRuleProbe*_tests.cmake  # the probe's cases found again, as a run of the suite finds its own
  local report="Unhandled exception: page fault on write access to 0x0000000000000000 in 64-bit code (0x00000001400015a0)."
  # case | the text it prints (PrintsItsGivenText) | the stand-in's answer to its first start, with randomisation on
  # (none: the real Wine) | CTest's outcome | what the output shows | what it does not | whether the pass line came
  local rows=(
    "Passes||none|Passed|||yes"
    "Skips||none|Skipped|||no"
    "CrashesInAStaticDestructorAfterItsPassLine||none|Failed|wine: Unhandled page fault||yes"
    "ExitsWithCode3AfterItsPassLine||none|Failed|wine-run: ended with code 3: ||yes"
    "EndsWithCode0BeforeItsPassLine||none|Failed|Required regular expression not found||no"
    "ShowsAChildsCrashAndEndsWithCode0||none|Failed|wine: Unhandled page fault||yes"
    "ShowsOnlyWinesLineOfAChildsCrashAndEndsWithCode0||none|Failed|wine: Unhandled page fault|64-bit code (0x|yes"
    "PrintsItsGivenText|$report|none|Failed|$report||yes"
    # A report's start and end on two lines are no report.
    "PrintsItsGivenText|Unhandled exception: the crash log could not be written.\\nbuilt in 64-bit code|none|Passed|||yes"
    "Passes||mapfault|Passed|||yes"
    "ExitsWithCode3AfterItsPassLine||mapfault|Failed|wine-run: ended with code 3: ||yes"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r name text first outcome shown absent passline <<<"$row"
    out=$(cd "$folder" && run_probe_case "$name" "$(printf '%b' "$text")" "$first")
    got=$(sed -n "s/^.* Test *#[0-9]*: PassRuleProbe\\.$name \\.*[ *]*\\([A-Z][a-z]*\\).*/\\1/p" <<<"$out")
    label=$name${text:+ [$text]}
    [ "$first" = none ] || label+=" (its first start: $first)"
    [ "$got" = "$outcome" ] || { fail "$label: outcome: expected [$outcome], got [$got]: $out"; continue; }
    [ -z "$shown" ] || grep -qF -- "$shown" <<<"$out" || fail "$label: the output lacks [$shown]: $out"
    [ -z "$absent" ] || ! grep -qF -- "$absent" <<<"$out" || fail "$label: the output shows [$absent]: $out"
    [ "$first" = none ] || grep -q "^[0-9]*: wine-run: .*DvkPassRuleProbe.exe .*starting it again" <<<"$out" ||
      fail "$label: the first start was not tried again: $out"
    if [ "$passline" = yes ]; then
      grep -qF "[  PASSED  ] 1 test." <<<"$out" || fail "$label: no pass line: $out"
    fi
  done
}

# Runs one probe case under CTest, showing its output: run_probe_case <case> <its text> <the stand-in's first answer>
run_probe_case() {
  local filter=(-R "^PassRuleProbe\\.$1\$" -V --no-tests=error)
  if [ "$3" = none ]; then
    PASSRULE_PROBE_TEXT=$2 ctest "${filter[@]}" 2>&1
  else
    rm -f "$work/starts"
    PATH="$work/bin:$PATH" DVK_WINE_RANDOMISATION=on STUB_PLAN="$3 real" PASSRULE_PROBE_TEXT=$2 ctest "${filter[@]}" 2>&1
  fi
}

"check_$case_name" "$@"
if [ "$failures" -ne 0 ]; then
  echo "$case_name: $failures failed"
  exit 1
fi
echo "$case_name: passed"
