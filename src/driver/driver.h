// The driver layer: the frame of a run, from the command line to the exit
// status.
//
// It owns the entry point, the command line (options, the pattern, file
// patterns, the usage text), the choice of source (files when a file
// pattern is given, standard input otherwise), the program's one way of
// searching (StreamingSearch: each source opened and handed to the one
// searcher; with output to a file or a pipe, the files of a run searched on
// every core and written in the run's order, parallel_files.h), and the
// failure rule that turns an error into a report and exit status 1.
//
// The run is built once, here: RunTarnwick takes the way of searching as a
// SearchMethod, so that the tests can run the reference search through the
// very same frame. The program itself has no other.
#pragma once

#include "driver/command_line.h"
#include "driver/parallel_files.h"
#include "driver/run.h"
#include "driver/streaming_search.h"
