// The sources layer: where bytes come from.
//
// A source is a ByteSource (src/common): it opens what it reads, tells what
// is fixed about it (its name, how its bytes are text, whether it can be read
// again from an earlier place) and delivers bytes on request. Files are named
// by wildcard file patterns (file_patterns), opened so that writers are held
// off, and known by their byte-order mark (byte_order_mark), which the source
// takes off; a file in a double-byte code page is decoded whole. A large
// file can be cut at line ends into pieces, each a source of its own, that
// several searchers read at once (file_pieces). Standard
// input applies its own line rules (LF or CR LF, a CR dropped, Ctrl-Z as an
// end mark) to its bytes, so that its lines split as a file's do; from a
// pipe it is read on a thread of its own, a few blocks ahead of the search.
//
// Sources decide nothing about lines and write nothing: they know nothing of
// patterns, of lines or of the search, and take no orders from it beyond
// reading on and going back.
#pragma once

#include "sources/byte_order_mark.h"
#include "sources/file_patterns.h"
#include "sources/file_pieces.h"
#include "sources/file_source.h"
#include "sources/read_ahead_stdin_source.h"
#include "sources/stdin_source.h"
