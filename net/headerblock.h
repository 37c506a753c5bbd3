#pragma once

#include <string>

// The last header block of the header text that libcurl hands over (every block of a redirect chain, each
// line with its own line end, each block closed by a blank line), without its closing blank line and the
// line end before it. Servers end lines with "\r\n" or with a bare "\n", which libcurl takes as well, so a
// blank line is either; a block the connection cut before its blank line counts as closed there.
std::string FinalHeaderBlock(const std::string& headerText);
