# Sourced by the bench scripts: commands timed in turn, round after round, so that the
# machine's drift between rounds moves them alike; medians, and the median of the rounds'
# ratios. Needs $measure (bench/measure.py) and $repeat.

# median_of SECONDS...: the middle value.
median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# in_turn NAME...: REPEAT rounds, each running once, in turn, the command in the array cmd_NAME
# of every NAME (after the function before_NAME when there is one, which may prepare its files
# and is not timed), or the function time_NAME, which prints the seconds it measured itself;
# sets NAME_s to each one's median time, NAME_kb to its largest peak private memory (0 for a
# time_NAME) and NAME_t to its times, round by round. A command that fails ends the script.
in_turn() {
  local name i t kb rc
  for name in "$@"; do
    printf -v "${name}_t" '%s' ""
    printf -v "${name}_kb" '%s' 0
  done
  for ((i = 0; i < repeat; i++)); do
    for name in "$@"; do
      local -n command="cmd_$name" times="${name}_t" peak="${name}_kb"
      if declare -F "before_$name" >/dev/null; then "before_$name"; fi
      if declare -F "time_$name" >/dev/null; then
        t=$("time_$name") kb=0 rc=0
      else
        read -r t kb rc < <("$measure" "${command[@]}")
      fi
      [ "$rc" = 0 ] || { echo "$(basename "$0"): ${command[*]} failed (exit $rc)" >&2; exit 1; }
      times+="$t "
      ((kb > peak)) && peak=$kb
      unset -n command times peak
    done
  done
  for name in "$@"; do
    local -n times="${name}_t"
    # shellcheck disable=SC2086
    printf -v "${name}_s" '%s' "$(median_of $times)"
    unset -n times
  done
}

# median_ratio A_TIMES B_TIMES: the median of the rounds' A/B.
median_ratio() {
  local a=($1) b=($2) ratios=() i
  for i in "${!a[@]}"; do
    ratios+=("$(awk -v x="${a[i]}" -v y="${b[i]}" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
  done
  median_of "${ratios[@]}"
}

load_now() { cut -d' ' -f1 /proc/loadavg; }
