/*
 * Passes the process's arguments to the tool and returns its exit status.
 */
#include "app/tool.h"

int main(int argc, char** argv) { return seriesgen::RunSeriesgen(argc, argv); }
