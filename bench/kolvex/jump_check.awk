# The checker's jump test and over/underflow counts as an awk program, the
# alternative kolvex is measured against. Variables: thr (thresholds joined
# by "_"), jumpfile, minl, maxl.
BEGIN {
    FS = "\t"
    n = split(thr, t, "_")
    for (i = 1; i < 256; i++) code[sprintf("%c", i)] = i < 128 ? i : i - 256
    printf "%s\t <--- these are the thresholds\r\n", thr > jumpfile
}
{
    line++
    sub(/\r$/, "")
    if ($0 !~ /^([A-Za-z0-9]|-[0-9])/) {
        c = substr($0, 1, 1)
        printf "The first character of line %d has code %d (not alphanumeric). The line is: %s\n", line, (c == "" ? 0 : code[c]), $0
        next
    }
    if (line < minl) next
    f = 0
    for (i = 1; i <= n; i++) {
        do { f++ } while (f <= NF && $f == "")
        v = $f + 0
        if (v == 32767) over[i]++
        if (v == -32767) under[i]++
        if (line > 1) {
            d = v - prev[i]
            m = int(d < 0 ? -d : d)
            if (m > t[i] + 0) {
                jumps++
                a = int(v < 0 ? -v : v)
                r = sprintf("line\t%d\tchannel\t%d\tjumps by\t%g\t%s\tcomplete line:\t%s", line, i - 1, d, (a == 32767 ? "over/underflow" : ""), $0)
                print r
                printf "%s\r\n", r > jumpfile
            }
        }
        prev[i] = v
    }
    if (line >= maxl) exit
    if (line % 100000 == 0) printf "\r%d lines, \t%d jumps", line, jumps
}
END {
    printf "\njumping   lines:\t%9d\r\n", jumps
    printf "overflows  for each channel:\t"
    for (i = 1; i <= n; i++) printf "%d\t", over[i]
    printf "\r\nunderflows for each channel:\t"
    for (i = 1; i <= n; i++) printf "%d\t", under[i]
    printf "\r\nnumber of lines:\t%9d\t\n", line
}
