# Compares what Double Commander shows with what `picmeta --tsv` prints.
#   awk -F'\t' -v floating=NAME,NAME -v asked=EXT,EXT -f compare.awk EXPECTED.tsv SHOWN.txt
# EXPECTED.tsv: picmeta --tsv (a header line: `file` and the field names,
# then one line per file). SHOWN.txt: Double Commander's "Copy all shown
# columns" of a column set with the whole file name first and then the
# same fields in the same order.
# floating: the fields of floating type; they compare as numbers to 14
# significant digits (Double Commander shows 15), infinities and NaN by
# name (it shows `+Inf`).
# asked: when set, only files with these extensions (any case) are expected
# to show values, every other file empty cells: the host asks the plugin
# only about the files its detect string selects. Unset: every file is
# expected to show what picmeta prints.
# Prints every differing cell and every missing or extra file; exits 1 if
# there is any.

BEGIN {
    n = split(floating, names, ",")
    for (i = 1; i <= n; i++) is_floating[names[i]] = 1
    n = split(toupper(asked), exts, ",")
    for (i = 1; i <= n; i++) is_asked[exts[i]] = 1
    restricted = n > 0
}

function extension(name) {
    return match(name, /\.[^.]*$/) ? toupper(substr(name, RSTART + 1)) : ""
}

function is_number(s) {
    return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/
}

function special(s) {
    s = tolower(s)
    sub(/^\+/, "", s)
    return s
}

function abs(v) { return v < 0 ? -v : v }

function same(field, shown, want,   a, b, scale) {
    if (shown == want) return 1
    if (!is_floating[field]) return 0
    if (is_number(shown) && is_number(want)) {
        a = shown + 0; b = want + 0
        scale = abs(a) > abs(b) ? abs(a) : abs(b)
        return abs(a - b) <= 1e-14 * scale
    }
    return special(shown) == special(want) && special(want) ~ /^-?(inf|nan)$/
}

FNR == NR {
    sub(/\r$/, "")
    if (FNR == 1) {
        fields = NF - 1
        for (i = 2; i <= NF; i++) field[i - 1] = $i
        next
    }
    expected[$1] = $0
    order[++files] = $1
    next
}

{
    sub(/\r$/, "")
    if ($0 == "") next
    if ($1 in shown) { print "listed twice by Double Commander: " $1; bad++ }
    shown[$1] = $0
}

END {
    for (f = 1; f <= files; f++) {
        name = order[f]
        if (!(name in shown)) { print "not shown by Double Commander: " name; bad++; continue }
        split(expected[name], want, "\t")
        cells = split(shown[name], got, "\t")
        if (cells != fields + 1)
            { print name ": Double Commander shows " cells - 1 " cells, expected " fields; bad++ }
        asked_for = !restricted || (extension(name) in is_asked)
        for (i = 1; i <= fields; i++) {
            w = asked_for ? want[i + 1] : ""
            if (!same(field[i], got[i + 1], w)) {
                printf "%s: %s: Double Commander shows \"%s\", expected \"%s\"%s\n", name, field[i],
                    got[i + 1], w, asked_for ? "" : " (not selected by the detect string)"
                bad++
            }
        }
        delete shown[name]
    }
    for (name in shown) { print "shown by Double Commander but not listed by picmeta: " name; bad++ }
    if (bad) { print bad " difference(s)"; exit 1 }
}
