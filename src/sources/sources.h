// The sources layer: bytes into lines.
//
// A source reads bytes and hands each line, in order, with the name of its
// source, to a LineChecker, until the checker says Stop. Standard input is
// read block by block with its own line rules (LF or CR LF, a lone CR
// dropped, Ctrl-Z as an end mark); files are named by wildcard file
// patterns, decoded by their byte-order mark (one sniffer, one UTF-16 byte
// swapper) and split at CR, LF and CR LF by the common line splitter,
// streamed in blocks. Lines in a code page go over as bytes that carry it.
//
// Sources write nothing and decide nothing about a line: that is the
// search's job. They know nothing of patterns or of the search.
#pragma once

#include "sources/byte_order_mark.h"
#include "sources/file_patterns.h"
#include "sources/file_stream.h"
#include "sources/stdin_reader.h"
#include "sources/stdin_source.h"
#include "sources/utf16_units.h"
