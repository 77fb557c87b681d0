#!/bin/sh
# A small pretend login for trying LOGIN.AP: it asks "login: " and
# "Password: " (read without echo; any password will do), greets the name,
# and then offers a "bbs> " prompt that knows who, date, help and bye.
# Run it with: sh fakelogin.sh

restore_echo() { stty echo 2>/dev/null; }
trap restore_echo EXIT
trap 'restore_echo; exit 1' HUP INT TERM

echo
echo "ZEMLAR test system"
printf 'login: '
IFS= read -r name || exit 1
# Echo goes off before the question shows, so that an answer typed the
# moment it appears is never echoed.
stty -echo 2>/dev/null
printf 'Password: '
IFS= read -r password || exit 1
restore_echo
unset password
echo
[ -n "$name" ] || name=guest
printf 'Welcome %s\n' "$name"
echo "Last login: $(date)"
echo "You have 2 new messages."
while :; do
    printf 'bbs> '
    IFS= read -r command || break
    case $command in
        who) printf '%s on line 1\n' "$name" ;;
        date) date ;;
        help) echo "Commands: who, date, help, bye" ;;
        bye) printf 'Goodbye %s\n' "$name"; break ;;
        '') ;;
        *) printf 'Unknown command: %s\n' "$command" ;;
    esac
done
