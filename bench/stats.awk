# Order statistics for the benchmark tables made with awk: loaded with
# -f before the script that uses them. Plain POSIX awk (Debian's mawk has
# no asort).

# Splits the space-separated numbers of list into a[1..n], ascending; n.
function sorted(list, a,    n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; ++i) {
        t = a[i] + 0
        for (j = i - 1; j >= 1 && a[j] + 0 > t; --j) a[j + 1] = a[j]
        a[j + 1] = t
    }
    return n
}

# The median of the numbers in list (the mean of the middle two for an
# even count); 0 for none.
function median(list,    a, n) {
    n = sorted(list, a)
    if (n == 0) return 0
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}

function lowest(list,    a, n) { n = sorted(list, a); return n ? a[1] : 0 }
function highest(list,    a, n) { n = sorted(list, a); return n ? a[n] : 0 }
