// What every kelvaro-cli command shares: start-up, the volumes named on the command line, the
// scan of them, and the rows the filter and sort leave. Free of Qt, so that kelvaro-cli loads no
// GUI library; the preview companion program uses it too.
#pragma once

#include "cli/args.h"
#include "cli/stderr_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv::cli {

// Start-up of a command: settings defaults, English texts, the engines, the stderr host with
// Ctrl-C as Stop, and the options that change how things are shown (-q, --utc).
void StartSession(const Options& o, StderrHost& host);

// Attaches VOLUME arguments; letters given as "x=PATH" are kept, others get the next free
// letter. False with `bad` set when one is no image file or block device.
bool AttachVolumes(const std::vector<std::string>& args, std::string& bad);

// Scans every attached volume; false when one of them could not be scanned or the scan was
// stopped. With -v, first a line per volume saying what it is.
bool ScanVolumes(StderrHost& host, const Options& o);

// True when the volume of `letter` was scanned to its end.
bool ScannedLetter(char letter);

// The records that pass the filter and the --name wildcard, in table order.
std::vector<std::int32_t> ListedRows(const ListOptions& list);

// Sorts the table by the SORT options.
void SortTable(const ListOptions& list);

} // namespace kv::cli
