// The sources of lines: standard input, and the files named by wildcard file
// patterns.
//
// A source turns bytes into lines and hands each line, in order, with the
// name of its source, to a LineChecker. Standard input is read block by block
// with its own line rules (LF or CR LF, a lone CR dropped, Ctrl-Z as an end
// mark); files are decoded by their byte-order mark and split at CR, LF and
// CR LF, streamed in blocks on the fast path and read whole on the
// straightforward one.
//
// Sources write nothing and decide nothing about a line: that is the line
// test's job.
#pragma once

#include "sources/file_stream.h"
#include "sources/file_text.h"
#include "sources/search_files.h"
#include "sources/search_stdin.h"
#include "sources/stdin_reader.h"
