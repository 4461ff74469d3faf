// The tool's entry: reads the command line, writes the credit line, runs the table and gives the
// exit status.
#pragma once

namespace seriesgen {

// Runs the tool on its command line and returns the exit status.
int RunSeriesgen(int argc, char** argv);

}  // namespace seriesgen
