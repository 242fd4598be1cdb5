# What the release and Windows scripts share, sourced after `script` (the script's name for
# messages) and `help_lines` (the range of its opening comment that --help prints) are set:
# - parse_options "$@": --qt ARCHIVE (or --qt=ARCHIVE, or VELMIRAK_QT_ARCHIVE) into
#   qt_archive, made absolute and checked; --help; any other word goes to the script's own
#   function own_option, when it has one, which returns non-zero for a word it does not take;
# - step TEXT: says which step begins, with the seconds since the start; a failing command
#   then ends the script with a line that names the step and the command;
# - fail TEXT: ends the script with that message.
qt_archive=${VELMIRAK_QT_ARCHIVE:-}

parse_options() {
  while [ $# -gt 0 ]; do
    case $1 in
      --qt) qt_archive=${2:?--qt needs the archive}; shift 2 ;;
      --qt=*) qt_archive=${1#--qt=}; shift ;;
      -h|--help) sed -n "${help_lines}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *)
        if declare -F own_option > /dev/null && own_option "$1"; then
          shift
        else
          echo "$script: unknown argument: $1" >&2
          exit 2
        fi ;;
    esac
  done
  if [ -n "$qt_archive" ]; then
    [ -f "$qt_archive" ] || { echo "$script: no Qt archive at $qt_archive" >&2; exit 2; }
    qt_archive=$(cd "$(dirname "$qt_archive")" && pwd)/$(basename "$qt_archive")
  fi
}

start=$SECONDS
current="start"
step() { current=$*; echo "$script: $* [$((SECONDS - start)) s]"; }
fail() { echo "$script: $*" >&2; exit 1; }
trap 'status=$?; echo "$script: failed in step \"$current\": $BASH_COMMAND (exit status $status)" >&2; exit $status' ERR
