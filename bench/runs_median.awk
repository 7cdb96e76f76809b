# Any benchmark's csv lines over several runs, each prefixed with the
# number of its run:
#   RUN,KEY1,..,KEYk,VALUE1,..,VALUEn      (k = -v keys=K)
# One line per key: each value's median over the runs and its range.
# -v names="a b c" names the value columns. Plain POSIX awk.

function sorted(list, a,    n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; ++i) {
        t = a[i] + 0
        for (j = i - 1; j >= 1 && a[j] + 0 > t; --j) a[j + 1] = a[j]
        a[j + 1] = t
    }
    return n
}
function cell(list,    a, n, m) {
    n = sorted(list, a)
    m = n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    return sprintf("%.3f %.3f-%.3f", m, a[1], a[n])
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
