# Any benchmark's csv lines over several runs, each prefixed with the
# number of its run:
#   RUN,KEY1,..,KEYk,VALUE1,..,VALUEn      (k = -v keys=K)
# One line per key: each value's median over the runs and its range.
# -v names="a b c" names the value columns. Needs bench/stats.awk first:
#   awk -F, -v keys=K -f bench/stats.awk -f bench/runs_median.awk

function cell(list,    a, n) {
    n = sorted(list, a)
    return sprintf("%.3f %.3f-%.3f", median(list), a[1], a[n])
}

{
    key = $2
    for (i = 3; i <= keys + 1; ++i) key = key " " $i
    if (!(key in seen)) { seen[key] = 1; order[++nKeys] = key }
    if (!($1 in seenRun)) { seenRun[$1] = 1; ++nRuns }
    values = NF - keys - 1
    for (i = 1; i <= values; ++i) v[key, i] = v[key, i] " " $(keys + 1 + i)
}

END {
    n = split(names, name, " ")
    printf "%d runs; each value: median over the runs, then its range\n", nRuns
    printf "%-32s", "case"
    for (i = 1; i <= values; ++i) printf " %24s", (i <= n ? name[i] : "value " i)
    printf "\n"
    for (k = 1; k <= nKeys; ++k) {
        printf "%-32s", order[k]
        for (i = 1; i <= values; ++i) printf " %24s", cell(v[order[k], i])
        printf "\n"
    }
}
