#!/usr/bin/env bash
# Holds the include directives of every C++ source against the allowed include edges
# between the tree's folders, as a build system's dependency check would.
#
#   tests/check_layering.sh [--graph] [ROOT] [ALLOWED]
#
# ALLOWED (docs/layering.md of ROOT unless given) gives each folder a line of its own,
#   - `panel`: `scenario` (the files it plays) `wire` `live`
# that is: the folders whose headers a source in that folder may include. Its own
# headers, the system's and third-party ones are always allowed. A folder is a top-level
# one of ROOT (tests/unit/ counts as tests/), or one of the libraries' below bobbin/. An include is resolved the way the compiler
# would: a bare name beside the source first, then anywhere in the tree (an include
# directory); "folder/name.h" and <folder/name.h> from the top of the tree.
#
# Prints every include that takes another edge, with its file and line, and exits 1.
# --graph prints the edges the tree has instead, each with its number of includes.
set -uo pipefail

graph=0
if [ "${1:-}" = --graph ]; then
    graph=1
    shift
fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
allowed_file=${2:-docs/layering.md}
cd "$root" || exit 2

if [ ! -f "$allowed_file" ]; then
    echo "no list of allowed include edges: $allowed_file" >&2
    exit 2
fi

# The list's lines: the first word in backticks is the folder, the others on the line the
# folders it may include; any other words explain.
declare -A allowed=()
while IFS= read -r line; do
    folder=""
    targets=" "
    while [[ $line =~ \`([A-Za-z0-9_.-]+)\`(.*) ]]; do
        if [ -z "$folder" ]; then
            folder=${BASH_REMATCH[1]}
        else
            targets+="${BASH_REMATCH[1]} "
        fi
        line=${BASH_REMATCH[2]}
    done
    allowed[$folder]=$targets
done < <(grep -E '^- `[A-Za-z0-9_.-]+`:' "$allowed_file")

# Every C++ source outside the build folders and the page's tooling.
mapfile -t sources < <(find . \( -name 'build*' -o -name node_modules -o -name .git \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)

# A bare name that is not beside its source is looked up by name in the whole tree.
declare -A by_name=()
for source in "${sources[@]}"; do
    name=${source##*/}
    if [ -n "${by_name[$name]:-}" ]; then
        by_name[$name]="${by_name[$name]} $source"
    else
        by_name[$name]=$source
    fi
done

# The include's bracket, and the header it names.
include_pattern='include[[:space:]]*([<"])([^>"]+)'
violations=0
unlisted=()
declare -A seen_unlisted=()
declare -A edges=()
# The layer of a path in the tree: its top folder, or its library below bobbin/.
layer_of() {
    local path=$1
    [[ $path == bobbin/*/* ]] && path=${path#bobbin/}
    echo "${path%%/*}"
}
report() {
    echo "$1"
    violations=$((violations + 1))
}

while IFS= read -r hit; do
    source=${hit%%:*}
    rest=${hit#*:}
    number=${rest%%:*}
    directive=${rest#*:}
    [[ $directive =~ $include_pattern ]] || continue
    header=${BASH_REMATCH[2]}
    quoted=0
    [ "${BASH_REMATCH[1]}" = '"' ] && quoted=1
    [[ $source == */* ]] || continue # a file at the top of the tree belongs to no folder
    from=$(layer_of "$source")

    # Where the compiler would find it, as a path in the tree; empty when outside it.
    target=""
    directory=${source%/*}
    if [ "$quoted" -eq 1 ] && [ -f "$directory/$header" ]; then
        target=$directory/$header
        [[ $header == *..* ]] && target=$(realpath -m --relative-to=. "$target")
    elif [[ $header == */* ]] && [ -f "$header" ]; then
        target=$header
    elif [ "$quoted" -eq 1 ] && [[ $header != */* ]] && [ -n "${by_name[$header]:-}" ]; then
        candidates=(${by_name[$header]})
        if [ "${#candidates[@]}" -gt 1 ]; then
            report "$source:$number: \"$header\" names more than one header of the tree (${candidates[*]}): include it by its folder"
            continue
        fi
        target=${candidates[0]}
    elif [ "$quoted" -eq 1 ]; then
        report "$source:$number: \"$header\" is no header of the tree"
        continue
    fi
    [ -z "$target" ] && continue
    to=$(layer_of "$target")
    [ "$to" = "$from" ] && continue
    edges["$from -> $to"]=$((${edges["$from -> $to"]:-0} + 1))
    [ "$graph" -eq 1 ] && continue

    if [ -z "${allowed[$from]+set}" ]; then
        if [ -z "${seen_unlisted[$from]:-}" ]; then
            seen_unlisted[$from]=1
            unlisted+=("$from")
        fi
        report "$source:$number: includes $target, but the folder $from/ has no line in $allowed_file"
    elif [[ ${allowed[$from]} != *" $to "* ]]; then
        report "$source:$number: includes $target: the edge $from -> $to is not allowed"
    fi
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${sources[@]}")

if [ "$graph" -eq 1 ]; then
    for edge in "${!edges[@]}"; do
        echo "$edge (${edges[$edge]})"
    done | sort
    exit 0
fi
if [ "$violations" -gt 0 ]; then
    echo
    echo "$violations include(s) outside the allowed graph. To allow an edge FROM -> TO, add \`TO\` to"
    echo "the line of \`FROM\` in $allowed_file (a new folder gets a line of its own), and say"
    echo "there why it may; otherwise include what the folder may use."
    exit 1
fi
echo "${#sources[@]} sources keep to the include edges of $allowed_file"
