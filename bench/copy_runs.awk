# The row-copy table over several bench_copy runs, from their csv lines,
# each prefixed with the number of its run:
#   RUN,layout,width,height,stride,temp,copier,GB/s,ratio
# Per geometry and copier: the median ratio over the runs and its range.
# Per copier: the median and the worst ratio over the geometries in each
# run, then their median and range over the runs. Then the filter's
# targets, on the medians over the runs, and each geometry on which the
# filter is below 0.90 or below the best peer there; then, when the run has
# them, the filter against the fastest flat copy of the same bytes.
# Needs bench/stats.awk: awk -F, -f bench/stats.awk -f bench/copy_runs.awk

function cell(list) { return sprintf("%.3f %.2f-%.2f", median(list), lowest(list), highest(list)) }
function peer(name) { return name == "libyuv" || name == "ffmpeg" }

{
    geo = sprintf("%s %4dx%-4d pitch %4d", $2, $3, $4, $5)
    key = geo SUBSEP $6
    if (!(key in seenKey)) { seenKey[key] = 1; keys[++nKeys] = key }
    if (!($7 in seenCopier)) { seenCopier[$7] = 1; copiers[++nCopiers] = $7 }
    if (!($1 in seenRun)) { seenRun[$1] = 1; runs[++nRuns] = $1 }
    ratio[key, $7] = ratio[key, $7] " " $9
    byRun[$1, $6, $7] = byRun[$1, $6, $7] " " $9
}

END {
    printf "%d runs; per copier: median ratio over the runs, then its range\n\n", nRuns
    printf "%-29s %-4s", "geometry", "temp"
    for (c = 2; c <= nCopiers; ++c) printf " %16s", copiers[c]
    printf "\n"
    for (k = 1; k <= nKeys; ++k) {
        split(keys[k], part, SUBSEP)
        printf "%-29s %-4s", part[1], part[2]
        for (c = 2; c <= nCopiers; ++c) printf " %16s", cell(ratio[keys[k], copiers[c]])
        printf "\n"
    }

    printf "\nover the geometries, per run; then the median and range over the runs\n"
    split("hot cold", temps, " ")
    for (t = 1; t <= 2; ++t) {
        temp = temps[t]
        bestPeer = 0; havePeer = 0
        for (c = 2; c <= nCopiers; ++c) {
            meds = ""; worsts = ""
            for (r = 1; r <= nRuns; ++r) {
                list = byRun[runs[r], temp, copiers[c]]
                meds = meds " " median(list)
                worsts = worsts " " lowest(list)
            }
            med[copiers[c]] = median(meds); worst[copiers[c]] = median(worsts)
            printf "  %-4s %-12s median %s   worst %s\n", temp, copiers[c], cell(meds), cell(worsts)
            if (peer(copiers[c])) {
                havePeer = 1
                if (med[copiers[c]] > bestPeer) bestPeer = med[copiers[c]]
            }
        }
        if (!("strandel" in med)) continue
        printf "  target %s: median >= 0.97: %s (%.3f); worst >= 0.90: %s (%.3f)", temp,
               (med["strandel"] >= 0.97 ? "met" : "NOT met"), med["strandel"],
               (worst["strandel"] >= 0.90 ? "met" : "NOT met"), worst["strandel"]
        if (havePeer) {
            printf "; median >= best peer's: %s (%.3f vs %.3f)",
                   (med["strandel"] >= bestPeer ? "met" : "NOT met"), med["strandel"], bestPeer
        }
        printf "\n"
        delete med; delete worst
    }

    printf "\ngeometries where the filter's median is below 0.90 or below a peer's\n"
    below = 0
    for (k = 1; k <= nKeys; ++k) {
        own = median(ratio[keys[k], "strandel"])
        note = ""
        if (own < 0.90) note = note sprintf(" below 0.90;")
        for (c = 2; c <= nCopiers; ++c) {
            if (!peer(copiers[c])) continue
            other = median(ratio[keys[k], copiers[c]])
            if (other > own) note = note sprintf(" %s %.3f;", copiers[c], other)
        }
        if (note != "") {
            split(keys[k], part, SUBSEP)
            printf "  %s %-4s strandel %.3f:%s\n", part[1], part[2], own, note
            below = 1
        }
    }
    if (!below) printf "  none\n"

    # Against the fastest copy of the same bytes this run measured: one flat
    # block by memcpy (1.0), `rep movsb` or streaming stores, per geometry.
    if (!("flat-movsb" in seenCopier) && !("flat-stream" in seenCopier)) exit
    printf "\nthe filter against the fastest flat copy of its bytes (memcpy, flat-movsb, flat-stream);"
    printf " target on 3840x2160: >= 0.95\n"
    for (k = 1; k <= nKeys; ++k) {
        best = 1; bestName = "memcpy"
        for (c = 2; c <= nCopiers; ++c) {
            if (copiers[c] != "flat-movsb" && copiers[c] != "flat-stream") continue
            other = median(ratio[keys[k], copiers[c]])
            if (other > best) { best = other; bestName = copiers[c] }
        }
        split(keys[k], part, SUBSEP)
        share = median(ratio[keys[k], "strandel"]) / best
        printf "  %s %-4s %.3f of %s", part[1], part[2], share, bestName
        if (part[1] ~ /3840x2160/) printf "  %s", (share >= 0.95 ? "met" : "NOT met")
        printf "\n"
    }
}
