# Windows build against host build on the same copy, from the csv lines of
# several bench_copy runs, each prefixed with its build:
#   BUILD,layout,width,height,stride,temp,copier,GB/s,ratio
# For the filter's copier ("strandel") and the baseline ("memcpy"): the
# median GB/s per geometry and build, Windows over host, then the median
# and the worst of that over the geometries, hot and cold apart.
# Needs bench/stats.awk: awk -F, -f bench/stats.awk -f bench/compare_builds.awk

$7 == "strandel" || $7 == "memcpy" {
    key = $2 " " $3 "x" $4 " pitch " $5 "," $6 "," $7
    rates[$1 "," key] = rates[$1 "," key] " " $8
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
}

END {
    printf "%-28s %-4s %-8s %9s %9s %9s\n", "geometry", "temp", "copier", "host", "windows", "win/host"
    for (k = 1; k <= keys; ++k) {
        key = order[k]
        if (!(("host," key) in rates) || !(("win," key) in rates)) continue
        h = median(rates["host," key]); w = median(rates["win," key])
        split(key, part, ",")
        printf "%-28s %-4s %-8s %9.2f %9.2f %9.3f\n", part[1], part[2], part[3], h, w, w / h
        group = part[2] "," part[3]
        ratios[group] = ratios[group] " " (w / h)
        if (!(group in worst) || w / h < worst[group]) worst[group] = w / h
    }
    print ""
    split("hot,strandel cold,strandel hot,memcpy cold,memcpy", groups, " ")
    for (g = 1; g <= 4; ++g) {
        group = groups[g]
        if (!(group in ratios)) continue
        split(group, part, ",")
        m = median(ratios[group])
        printf "%-4s %-8s win/host median %.3f, worst %.3f", part[1], part[2], m, worst[group]
        if (part[2] == "strandel") printf "  target within 10%%: %s", (m >= 0.90 ? "met" : "NOT met")
        printf "\n"
    }
}
