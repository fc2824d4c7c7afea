# The QSL bureau's lines in a LinFBB fbb.conf: puts them in, takes them
# out, and finds the board's own settings, reading keys as the board does:
# blanks before the key are skipped, a line whose first character after
# them is "#" is a comment, and a key is known by its first four letters in
# any case ("IMPORT" and "important" are both the board's import; measured
# with fbbgetconf, which reads fbb.conf as xfbbd does). Of several lines of
# one key the board takes the last.
#
#   awk -v mode=connect -v lines=FBB.CONF.LINES -f fbb-conf-lines.awk fbb.conf
#       fbb.conf with the lines added after the board's own, its own
#       import lines made comments
#   awk -v mode=remove -v lines=FBB.CONF.LINES -v legacy=SERVER.DIR -f ... fbb.conf
#       fbb.conf without them, the board's own lines back; a line of the
#       sysop's between the marks stays (said on standard error); with
#       damaged marks nothing is written, the package's lines are shown on
#       standard error, and the status is 3
#   awk -v mode=value -v key=KEY -f ... fbb.conf
#       the value the board takes for KEY, nothing when no line sets it
#
# `legacy` is the server directory of the `sdir` line that the lines held
# up to 1.3, which is the package's too.

function text(line) {
	sub(/\r$/, "", line)
	sub(/[ \t]+$/, "", line)
	return line
}

function comment(line) {
	return line ~ /^[ \t]*#/
}

# The key of a setting, lower-cased and cut to the four letters the board
# looks at; "" for a comment or an empty line.
function key_of(line,    k) {
	if (comment(line)) return ""
	k = line
	sub(/^[ \t]+/, "", k)
	sub(/[ \t=].*$/, "", k)
	return tolower(substr(k, 1, 4))
}

function value_of(line,    v) {
	v = text(line)
	if (index(v, "=") == 0) return ""
	sub(/^[^=]*=[ \t]*/, "", v)
	return v
}

function begin_mark(line) {
	return index(text(line), "# Begin of the QSL bureau's lines") == 1
}

function end_mark(line) {
	return index(text(line), "# End of the QSL bureau's lines") == 1
}

BEGIN {
	own_mark = "#(qsl-bureau) "
	if (mode == "connect" || mode == "remove") {
		while ((getline line < lines) > 0) {
			package_line[text(line)] = 1
			added[++count] = line
		}
		close(lines)
		if (count == 0) {
			print "fbb-conf-lines: no lines in " lines > "/dev/stderr"
			failed = 2
			exit
		}
	}
	# The lines of the releases before.
	if (legacy != "") package_line["sdir = " legacy] = 1
	package_line["# QSL bureau: requests to QSL are answered by orvane-fbb, and the board"] = 1
	package_line["# takes the replies in from the bureau's spool directory."] = 1
}

{
	conf[NR] = $0
	if (begin_mark($0)) begins[++begin_count] = NR
	if (end_mark($0)) ends[++end_count] = NR
}

function ours(line) {
	return (text(line) in package_line) || index(line, own_mark) == 1
}

# Shows the package's lines, for a sysop to take out by hand.
function show_ours(why,    i) {
	print "fbb-conf-lines: " why ": nothing changed. The QSL bureau's lines are:" > "/dev/stderr"
	for (i = 1; i <= NR; i++)
		if (ours(conf[i]) || begin_mark(conf[i]) || end_mark(conf[i]))
			printf "  %d: %s\n", i, text(conf[i]) > "/dev/stderr"
	failed = 3
}

function connect(    i) {
	if (begin_count + end_count > 0) {
		show_ours("fbb.conf holds marks of the QSL bureau's lines already")
		return
	}
	for (i = 1; i <= NR; i++) {
		if (key_of(conf[i]) == "impo") conf[i] = own_mark conf[i]
		out[++out_count] = conf[i]
	}
	for (i = 1; i <= count; i++) out[++out_count] = added[i]
}

function remove(    i, first, last) {
	if (begin_count > 1 || end_count > 1 || begin_count != end_count \
	    || (begin_count == 1 && begins[1] > ends[1])) {
		show_ours(sprintf("the marks of the QSL bureau's lines are damaged (%d begin, %d end)",
		                  begin_count, end_count))
		return
	}
	first = begin_count ? begins[1] : 0
	last = begin_count ? ends[1] : 0
	for (i = 1; i <= NR; i++) {
		if (i >= first && i <= last && first) {
			if (i == first || i == last || (text(conf[i]) in package_line)) continue
			printf "fbb-conf-lines: kept the sysop's line %d between the QSL bureau's marks: %s\n",
			       i, text(conf[i]) > "/dev/stderr"
		} else if (index(conf[i], own_mark) == 1) {
			conf[i] = substr(conf[i], length(own_mark) + 1)
		}
		out[++out_count] = conf[i]
	}
}

END {
	if (failed) exit failed
	if (mode == "value") {
		want = tolower(substr(key, 1, 4))
		for (i = NR; i >= 1; i--)
			if (key_of(conf[i]) == want) {
				print value_of(conf[i])
				break
			}
		exit 0
	}
	if (mode == "connect") connect()
	else if (mode == "remove") remove()
	else {
		print "fbb-conf-lines: mode connect, remove or value" > "/dev/stderr"
		exit 2
	}
	if (failed) exit failed
	for (i = 1; i <= out_count; i++) print out[i]
}
