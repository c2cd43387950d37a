#!/usr/bin/env bash
# Checks that every include in src/ runs down the floors: a file includes only from its own folder or from a
# lower floor, so that a reader of a folder knows from the tree alone what it stands on. Folders sharing a floor
# are tops side by side (the window and the command harness) and include neither each other. An include that
# names no floor (no folder, or one not listed) fails too, so a new top folder has to be given its place here.
# The test command runs it before building.
set -euo pipefail
cd "$(dirname "$0")/.."

# The floors of src/, lowest first.
floors=(base platform core update app "shell harness")

declare -A level
order=
for i in "${!floors[@]}"; do
    for folder in ${floors[$i]}; do level[$folder]=$i; done
    order+="${order:+ < }${floors[$i]// /, }"
done

faults=0
checked=0
fault() {
    echo "$1: $2" >&2
    faults=$((faults + 1))
}

while IFS= read -r file; do
    relative=${file#src/}
    own=${relative%%/*}
    if [ "$own" = "$relative" ] || [ -z "${level[$own]+set}" ]; then
        fault "$file" "lies on no floor ($order)"
        continue
    fi
    while IFS= read -r hit; do
        line=${hit%%:*}
        text=${hit#*:}
        [[ $text =~ \#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]*) ]] || continue
        quote=${BASH_REMATCH[1]}
        name=${BASH_REMATCH[2]}
        folder=${name%%/*}
        [ "$folder" = "$name" ] && folder=
        if [ "$quote" = "<" ]; then
            # A system or package header, unless it names one of our floors.
            [ -n "$folder" ] && [ -n "${level[$folder]+set}" ] || continue
        fi
        checked=$((checked + 1))
        if [ -z "$folder" ] || [ -z "${level[$folder]+set}" ]; then
            fault "$file:$line" "\"$name\" names no floor"
        elif [ "$folder" != "$own" ] && [ "${level[$folder]}" -ge "${level[$own]}" ]; then
            fault "$file:$line" "$own/ includes $folder/ ($name), which is not below it"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find src -type f | sort)

if [ "$faults" -gt 0 ]; then
    echo "check-floors: $faults against the floors ($order)" >&2
    exit 1
fi
echo "check-floors: $checked includes run down the floors ($order)"
