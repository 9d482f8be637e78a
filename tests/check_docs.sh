#!/usr/bin/env bash
# docs.facts: what the documents say of the tree holds for the tree, one check a row:
#
#   commits    every commit a document cites (a word of 7 to 40 hexadecimal digits, letters
#              and figures both, or figures alone after "commit" or "at") is one that HEAD
#              contains, so that a figure names code one can check out
#   steps      README.md's block of `make test` lines and its list of steps name the
#              Makefile's TEST_STEPS, in their order
#   make run   README.md names what `make run` builds as the Makefile's RUN_PROGRAMS
#   lintian    docs/hosting.md's table of lintian's tags is the list deb.lintian accepts
#
#   tests/check_docs.sh SOURCE_DIR
set -uo pipefail
cd "${1:-.}"
documents=(README.md docs/*.md demo/README.md)
failed=0
fail() { echo "docs.facts: $*" >&2; failed=1; }

# A variable of the Makefile as make expands it.
makefile_value() { make --no-print-directory -s -f Makefile -f - print-value <<<"print-value: ; @echo \$($1)"; }

# commits
if git rev-parse --git-dir >/dev/null 2>&1; then
    while IFS=: read -r file line hash; do
        if ! git cat-file -e "$hash^{commit}" 2>/dev/null; then
            fail "$file:$line cites $hash, which is no commit of this repository"
        elif ! git merge-base --is-ancestor "$hash" HEAD; then
            fail "$file:$line cites $hash, which is not on this branch"
        fi
    done < <(perl -ne 'while (/(?<![0-9A-Za-z&#_-])([0-9a-f]{7,40})(?![0-9A-Za-z_-])/g) {
            my $hash = $1; print "$ARGV:$.:$hash\n" if $hash =~ /[a-f]/ && $hash =~ /[0-9]/ }
            # One of figures alone, where the words say it is a commit.
            while (/\b(?:commit|at) `?([0-9]{7,40})\b/g) { print "$ARGV:$.:$1\n" }
            close ARGV if eof' "${documents[@]}")
else
    echo "docs.facts: not a git checkout, the cited commits are not checked"
fi

# steps
steps=$(makefile_value TEST_STEPS | tr ' ' '\n' | sed 's/:.*//')
shown=$(sed -n '/^`make test` proves the tree/,/^N passed/p' README.md | sed -n 's/^\([a-z-]*\) *ok .*/\1/p')
[ "$shown" = "$steps" ] || fail "README.md shows the steps '$(echo $shown)', the Makefile has '$(echo $steps)'"
listed=$(sed -n '/^N passed, 0 failed$/,/^Each step/p' README.md | sed -n 's/^- `\([a-z-]*\)`:.*/\1/p')
[ "$listed" = "$steps" ] || fail "README.md lists the steps '$(echo $listed)', the Makefile has '$(echo $steps)'"

# make run
programs=$(makefile_value RUN_PROGRAMS | sed 's/[^ ][^ ]*/`&`/g; s/ /, /g')
grep -q "builds what it runs, $programs" README.md \
    || fail "README.md does not say that make run builds what it runs, $programs"

# lintian
accepted=$(sed -n "s/^explained='\(.*\)'$/\1/p" tests/package/deb_lintian.sh | tr '|' '\n' | sed 's/\\//g' | sort)
tabled=$(sed -n '/^| Tag | Why it stays |$/,/^$/p' docs/hosting.md | sed -n 's/^| `\([^`]*\)` |.*/\1/p' | sort)
[ "$accepted" = "$tabled" ] || fail "docs/hosting.md's lintian table lists '$(echo $tabled)', deb.lintian accepts '$(echo $accepted)'"

exit $failed
