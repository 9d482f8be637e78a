#!/usr/bin/env bash
# Holds the files of the tree against the build's lists of them, which name each source,
# header and scenario file: a file that no list names would build nothing, or its tests would
# never run, without a word.
#
#   tests/check_source_lists.sh [ROOT]
#
# Prints every file that its list lacks and every listed name that is no file, and exits 1.
set -uo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# "folder/name" for every name in a bobbin_library(NAME FOLDER SOURCES … HEADERS …) call.
listed_libraries() {
    awk '
        /^bobbin_library\(/ {
            folder = $2
            # A call that names no files closes on its first line.
            inside = sub(/\)$/, "", folder) ? 0 : 1
            next
        }
        inside {
            line = $0
            sub(/#.*/, "", line)
            closing = index(line, ")")
            if (closing) line = substr(line, 1, closing - 1)
            n = split(line, words, /[ \t]+/)
            for (i = 1; i <= n; i++)
                if (words[i] != "" && words[i] != "SOURCES" && words[i] != "HEADERS") print folder "/" words[i]
            if (closing) inside = 0
        }' CMakeLists.txt
}

# "folder/name" for every name in a set(VARIABLE …) list of tests/test_files.cmake,
# with the folder that its list(TRANSFORM … PREPEND) gives it.
listed_tests() {
    awk '
        /^set\(/ { name = substr($1, 5); inside = 1; next }
        inside {
            word = $1
            if (sub(/\)$/, "", word)) inside = 0
            names[name] = names[name] " " word
        }
        /^list\(TRANSFORM/ {
            folder = $NF
            sub(/^\$\{CMAKE_CURRENT_LIST_DIR\}/, "tests", folder)
            sub(/\/?\)$/, "", folder)
            n = split(names[$2], words, " ")
            for (i = 1; i <= n; i++) print folder "/" words[i]
        }' tests/test_files.cmake
}

status=0
compare() {
    local what=$1 present=$2 listed=$3
    local missing extra
    missing=$(comm -23 <(sort <<<"$present") <(sort <<<"$listed"))
    extra=$(comm -13 <(sort <<<"$present") <(sort <<<"$listed"))
    if [ -n "$missing" ]; then
        sed "s|^|not in the list of $what: |" <<<"$missing"
        status=1
    fi
    if [ -n "$extra" ]; then
        sed "s|^|listed among $what but missing: |" <<<"$extra"
        status=1
    fi
}

libraries=$(listed_libraries)
folders=$(sed 's|/[^/]*$||' <<<"$libraries" | sort -u)
compare "the libraries' files (CMakeLists.txt)" \
    "$(for folder in $folders; do ls "$folder"/*.cpp "$folder"/*.h 2>/dev/null; done)" "$libraries"
unlisted_folders=$(comm -23 <(ls -d bobbin/*/ | sed 's|/$||' | sort) <(sort <<<"$folders"))
if [ -n "$unlisted_folders" ]; then
    sed 's|^|a folder without a library in CMakeLists.txt: |' <<<"$unlisted_folders"
    status=1
fi
compare "the tests' files (tests/test_files.cmake)" \
    "$(ls tests/unit/*.cpp tests/scenarios/*.scn tests/scenarios/bad/*.scn)" "$(listed_tests)"
for folder in live modbus; do
    listed=$(grep -o "$folder/[a-z_]*_test\.cpp" tests/CMakeLists.txt | sed 's|^|tests/|')
    compare "the $folder tests (tests/CMakeLists.txt)" "$(ls tests/$folder/*_test.cpp)" "$listed"
done

[ $status -eq 0 ] && echo "every source, header and scenario file is in its list"
exit $status
