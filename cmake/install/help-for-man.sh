#!/bin/sh
# What help2man reads of one of our programs: its --help and --version text as the program
# prints it, on whichever stream and with whichever exit status, so that the manual page
# follows the program. A program that prints no version is given the project's.
#   help-for-man.sh PROGRAM NAME VERSION --help|--version
program=$1 name=$2 version=$3
shift 3
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime"
case "$1" in
--version)
    out=$(timeout 10 "$program" --version 2>/dev/null </dev/null) || out=""
    case "$out" in
    *[0-9].[0-9]*) printf '%s\n' "$out" ;;
    *) printf '%s %s\n' "$name" "$version" ;;
    esac
    ;;
*)
    out=$(timeout 10 "$program" --help 2>&1 </dev/null)
    [ -n "$out" ] || out="Usage: $name [OPTION]... [FILE]..."
    printf '%s\n' "$out"
    ;;
esac
exit 0
