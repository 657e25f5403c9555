# Sourced by scripts that need a display of their own.
# start_virtual_display: starts Xvfb on a free display number, exports DISPLAY and sets
# virtual_display_pid (the caller stops it).
start_virtual_display() {
  local pid number
  # Xvfb picks the number and tells it through the pipe.
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ pid <&3
  read -r number <&3 || { echo "virtual display: Xvfb did not start" >&2; return 1; }
  exec 3<&-
  virtual_display_pid=$pid
  export DISPLAY=":$number"
}
