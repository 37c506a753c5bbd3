#pragma once

#include <string>

// The code of the status line that begins a header block ("HTTP/1.1 404 Not Found" gives 404); -1 when the
// block does not begin with a status line.
int StatusLineCode(const std::string& header);

// Whether a header block answers 200: its status line says so, whatever the reason phrase. A "200 OK"
// anywhere else in the block (a header's value) does not count.
bool IsOkAnswer(const std::string& header);
