#!/usr/bin/env bash
# Sends an interrupt (SIGINT, as Ctrl-C does) to tarndbg and prints what it
# wrote.
#   interrupt.sh running TARNDBG PROGRAM SCRIPT DELAY
#     runs the script; DELAY seconds after its "continue" the interrupt comes.
#   interrupt.sh prompt TARNDBG PROGRAM
#     the interrupt comes while tarndbg waits at its prompt; then commands.
set -u
mode=$1 tarndbg=$2 program=$3
out=$(mktemp)
trap 'rm -f "$out" "$out.in"' EXIT
wait_for() {  # text in the output, up to 20 s
  for _ in $(seq 200); do grep -qF -- "$1" "$out" && return 0; sleep 0.1; done
  echo "interrupt.sh: no \"$1\" in the output"; cat "$out"; exit 1
}
if [ "$mode" = running ]; then
  "$tarndbg" -x "$4" "$program" >"$out" 2>&1 &
  pid=$!
  wait_for "(tarndbg) continue"
  sleep "$5"
  kill -INT "$pid"
else
  mkfifo "$out.in"
  "$tarndbg" "$program" <"$out.in" >"$out" 2>&1 &
  pid=$!
  exec 3>"$out.in"
  wait_for "(tarndbg) "
  kill -INT "$pid"
  sleep 0.5
  kill -0 "$pid" 2>/dev/null && echo "still running after the interrupt"
  printf 'print rounds\nquit\n' >&3
  exec 3>&-
fi
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "tarndbg did not end"; kill -KILL "$pid"; fi
wait "$pid"
echo "exit status $?"
cat "$out"
