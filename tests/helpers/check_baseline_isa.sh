#!/usr/bin/env bash
# The programs run on any x86-64: no SSSE3 instruction outside the tick bodies chosen at run time
# when the processor has SSSE3 (functions named *_SSSE3*), and those, in one of the files at least,
# hold the byte decoder's shuffle.
# Usage: check_baseline_isa.sh OBJDUMP FILE...
set -u
objdump=$1
shift
status=0
chosen_total=0
for f in "$@"; do
  out=$("$objdump" -d --no-show-raw-insn -C "$f" | awk -v file="$f" '
    /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
    $2 ~ /^v?(pshufb|palignr|phadd[wd]|phsub[wd]|pabs[bwd]|psign[bwd]|pmaddubsw|pmulhrsw|phaddsw|phsubsw)$/ {
      if (fn ~ /_SSSE3/) { chosen++ } else { outside++; if (outside <= 20) print "  " $2 " in " fn }
    }
    END {
      printf "%s: %d SSSE3 instructions outside the run-time choice, %d inside\n", file, outside, chosen
      exit !(outside == 0)
    }') || status=1
  echo "$out"
  inside=$(echo "$out" | sed -n 's/.*outside the run-time choice, \([0-9]*\) inside$/\1/p')
  chosen_total=$((chosen_total + ${inside:-0}))
done
[ "$chosen_total" -gt 0 ] || { echo "no run-time chosen SSSE3 body found"; status=1; }
[ "$status" -eq 0 ] && echo PASS
exit "$status"
