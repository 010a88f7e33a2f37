# Sourced by the set-up checks: the verdict on one case of a script run with
# stand-ins.
#
#     expect_log NAME STATUS WANT LOG PATTERN...
#
# The case passes when STATUS is WANT and every PATTERN holds for the file
# LOG: "+regex" must appear in it, "-regex" must not. It prints "ok: NAME",
# or what went wrong followed by LOG; a failure sets failed=1.
expect_log() {
  local name=$1 status=$2 want=$3 log=$4 ok=1 p
  shift 4
  [ "$status" -eq "$want" ] || { echo "$name: status $status, not $want"; ok=0; }
  for p in "$@"; do
    case $p in
      +*) grep -qE -- "${p#+}" "$log" || { echo "$name: missing /${p#+}/"; ok=0; } ;;
      -*) ! grep -qE -- "${p#-}" "$log" || { echo "$name: unwanted /${p#-}/"; ok=0; } ;;
    esac
  done
  if [ $ok -eq 0 ]; then
    sed 's/^/    /' "$log"
    failed=1
  else
    echo "ok: $name"
  fi
}
